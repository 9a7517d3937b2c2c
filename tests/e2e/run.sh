#!/usr/bin/env bash
# End-to-end tests: the real wisplet, the real GTK shell (through wsp_shell_probe and its fixture pages)
# and pointerveil, each on virtual X servers of its own (Xvfb, with Xephyr +xinerama inside it for two
# displays), under dbus-run-session, with HOME and every XDG folder in a temporary directory.
# A machine without the X tools skips every test and says so; nothing passes silently.
# Usage: WSP_BUILD_DIR=build tests/e2e/run.sh [test-name ...]
set -u

build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
wisplet=$build/wisplet
probe=$build/tests/e2e/wsp_shell_probe
veil=$build/binaries/pointerveil
scout=$build/binaries/caretscout
text_window=$build/tests/e2e/wsp_text_window
subreaper=$build/tests/e2e/wsp_subreaper

tests=(probe_bus probe_two_displays probe_click_pointer_windows probe_hotkeys probe_second_launch_and_links
       probe_plugins probe_accessibility_request
       wisplet_start wisplet_second_launch wisplet_corrupt_settings wisplet_overlays_two_displays
       wisplet_click_through wisplet_overlay_ready_round_trip pointerveil_hides_pointer
       caretscout_reports_selection wisplet_selection_box)
[ $# -gt 0 ] && tests=("$@")

passed=0 failed=0 skipped=0
summary() { echo "e2e: $passed passed, $failed failed, $skipped skipped"; }

missing=()
for tool in Xvfb Xephyr xcompmgr xdotool xwininfo xprop xdpyinfo dbus-run-session dbus-send import convert; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
for f in "$wisplet" "$probe" "$veil" "$scout" "$text_window" "$subreaper"; do [ -x "$f" ] || missing+=("$f"); done
if [ ${#missing[@]} -gt 0 ]; then
  for t in "${tests[@]}"; do
    echo "SKIP: $t: this machine lacks ${missing[*]}"
    skipped=$((skipped + 1))
  done
  summary
  exit 0
fi

work=$(mktemp -d /tmp/wsp-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT

# ---- helpers (each test runs in a subshell; `pids` are the processes it started) -----------------------

pids=()   # servers and helpers, stopped last
progs=()  # programs under dbus-run-session: ended first, so that each session takes its bus down with it
sessions=()
# Processes started under process $1 (its children and theirs), by pid.
descendants() {
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$c"
    descendants "$c"
  done
}
stop_all() {
  local i p rest=()
  # The session bus daemons and what they activated (the accessibility bus) go too, whatever the order
  # in which the sessions notice that their programs ended.
  for p in "${sessions[@]}"; do rest+=($(descendants "$p")); done
  for p in "${progs[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${sessions[@]}"; do
    for ((i = 0; i < 50; i++)); do
      [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" = Z ] || kill -0 "$p" 2>/dev/null || break
      [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" = Z ] && break
      sleep 0.1
    done
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  for p in "${rest[@]}"; do kill "$p" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null; done
  pids=() progs=() sessions=()
}

# session ERRFILE COMMAND...: COMMAND under a session bus of its own, its standard error in ERRFILE
# (the bus daemon's messages go elsewhere, so lines are never interleaved).
session() {
  local err=$1
  shift
  dbus-run-session -- sh -c 'exec "$@" 2>"$0"' "$err" "$@" 2>>"$work/bus.log"
}

fail() {
  echo "    FAIL: $*"
  exit 1
}

# wait_for TENTHS COMMAND...: true once the command succeeds.
wait_for() {
  local tries=$1
  shift
  for ((; tries > 0; tries--)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# start_x OPTIONS...: starts an X server of the given kind on a free display in :140-:199; sets DISP.
# The first option is the server (Xvfb or Xephyr); Xephyr runs inside $DISPLAY.
start_x() {
  local server=$1
  shift
  local n
  for n in $(seq 140 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    "$server" ":$n" "$@" -nolisten tcp >"$work/x$n.log" 2>&1 &
    local pid=$!
    if wait_for 50 env DISPLAY=":$n" xdpyinfo && kill -0 "$pid" 2>/dev/null; then
      pids+=("$pid")
      DISP=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  fail "no free X display"
}

start_compositor() {
  DISPLAY=$1 xcompmgr -n >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.3
}

# fresh_home NAME: a home with every XDG folder inside it, exported.
fresh_home() {
  export HOME=$work/$1
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$HOME/run
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS
  # No accessibility bus: nothing here reads it, and its daemons would outlive the test.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
}

# Top-level windows (children of the root) whose WM_WINDOW_ROLE is $1.
role_windows() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x[0-9a-f]+ /{print $1}'); do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q "= \"$1\"$" && echo "$id"
  done
}
has_role() { [ -n "$(role_windows "$1")" ]; }
is_viewable() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
# "x y w h" of a window in root coordinates.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /^ +Width/{w=$2} /^ +Height/{h=$2} END{print x, y, w, h}'
}
# Mapped top-level window ids, top first (the order xwininfo lists them in).
stacking() {
  local id
  for id in $(xwininfo -root -children | awk '/^ +0x[0-9a-f]+ /{print $1}'); do
    is_viewable "$id" && echo "$id"
  done
}
on_top() { [ "$(stacking | head -1)" = "$1" ]; }
# count_is FILE PATTERN N: N lines of FILE match PATTERN.
count_is() { [ "$(grep -cE "$2" "$1")" = "$3" ]; }
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | awk 'NR==2{print $3}'; }

# start_program NAME ARGS...: wisplet in the background under its own session bus; its pid in $NAME.pid,
# its output in $NAME.out and $NAME.err.
start_program() {
  local name=$1
  shift
  dbus-run-session -- sh -c 'echo $$ >"$0.pid"; exec "$@" 2>"$0.err"' "$work/$name" "$wisplet" "$@" \
    >"$work/$name.out" 2>>"$work/bus.log" &
  sessions+=($!)
  wait_for 50 test -s "$work/$name.pid" || fail "$name did not start"
  progs+=("$(cat "$work/$name.pid")")
}
program_pid() { cat "$work/$1.pid"; }

# start_probe NAME ARGS...: the probe reading commands from $work/NAME.in (a FIFO held open).
start_probe() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  dbus-run-session -- sh -c 'echo $$ >"$0.pid"; exec "$@" 2>"$0.err"' "$work/$name" "$probe" "$@" \
    <"$work/$name.in" >"$work/$name.out" 2>>"$work/bus.log" &
  sessions+=($!)
  exec 7>"$work/$name.in"
  wait_for 50 test -s "$work/$name.pid" || fail "probe did not start"
  progs+=("$(cat "$work/$name.pid")")
  wait_for 100 grep -q '^setup done' "$work/$name.out" || { cat "$work/$name.err"; fail "probe did not come up"; }
}
probe_say() { echo "$*" >&7; }
# probe_line NAME PATTERN: waits for an output line matching PATTERN and prints the last such line.
probe_line() {
  wait_for 80 grep -qE "$2" "$work/$1.out" || return 1
  grep -E "$2" "$work/$1.out" | tail -1
}

# Two 1280x800 displays side by side: one mapped override-redirect overlay exactly covering each.
expect_two_overlays() {
  local label want id
  for label in overlay overlay-1; do
    [ "$label" = overlay ] && want="0 0 1280 800" || want="1280 0 1280 800"
    id=$(role_windows "$label")
    [ "$(echo "$id" | wc -w)" = 1 ] || fail "windows with role $label: $id"
    wait_for 30 is_viewable "$id" || fail "$label is not mapped"
    [ "$(geometry "$id")" = "$want" ] || fail "$label covers $(geometry "$id"), not $want"
    xwininfo -id "$id" | grep -q 'Override Redirect State: yes' || fail "$label is not override-redirect"
  done
}

require_overlays() {
  wait_for 50 has_role overlay || fail "wisplet made no window with the role \"overlay\""
}

# ---- tests of the shell through the probe -------------------------------------------------------------

t_probe_bus() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home bus
  start_probe bus
  probe_line bus '^ready overlay "overlay"$' >/dev/null || fail "no ready event from the overlay page"
  local pings commands stranger frame frame_event alive
  pings=$(probe_line bus '^report overlay pings ') || fail "the page did not report its pings"
  # 2000 events sent from a worker thread arrive in order; an event for another label reaches only the
  # listener without a target.
  [ "$pings" = 'report overlay pings {"any":1,"count":2000,"foreign":0,"ordered":true}' ] || fail "pings: $pings"
  commands=$(probe_line bus '^report overlay commands ') || fail "no command report"
  for want in '"echo":{"ok":true,"v":42}' '"fail":{"ok":false,"v":"nope"}' \
    '"unknown":{"ok":false,"v":"command no_such_command not found"}' \
    '"ungranted":{"ok":false,"v":"plugin:window|set_position not allowed on window \"overlay\""}' \
    '"unavailable":{"ok":false,"v":"command plugin:app|version is not available in this shell"}'; do
    [[ $commands == *"$want"* ]] || fail "commands: missing $want in $commands"
  done
  stranger=$(probe_line bus '^report stranger stranger ') || fail "no report from the window without a grant"
  [[ $stranger == *'"listen":{"ok":false,"v":"plugin:event|listen not allowed on window \"stranger\""}'* ]] ||
    fail "a window without a grant could listen: $stranger"
  [[ $stranger == *'"emit":{"ok":false,"v":"plugin:event|emit not allowed on window \"stranger\""}'* ]] ||
    fail "a window without a grant could emit: $stranger"
  [[ $stranger == *'"charset":"一个没有授权的窗口"'* ]] || fail "page text not read as UTF-8: $stranger"
  frame=$(probe_line bus '^report overlay frame ') || fail "the same-origin frame has no script interface"
  [ "$frame" = 'report overlay frame {"label":"overlay","same":true}' ] || fail "frame: $frame"
  frame_event=$(probe_line bus '^report overlay frame-event ') || fail "no event reached the frame's listener"
  [ "$frame_event" = 'report overlay frame-event "hello frame"' ] || fail "frame event: $frame_event"
  alive=$(probe_line bus '^report overlay alive ') || fail "the page navigated away"
  [ "$alive" = 'report overlay alive "wisplet-app://localhost/index.html"' ] || fail "page: $alive"
  sleep 0.5
  ! grep -q '^LEAK' "$work/bus.out" || fail "a foreign frame reached the message handler: $(grep LEAK "$work/bus.out")"
  # Two views (overlay, stranger), one web process.
  local web=0 c
  for c in $(cat /proc/"$(cat "$work/bus.pid")"/task/*/children); do
    grep -q WebKitWebProcess "/proc/$c/cmdline" 2>/dev/null && web=$((web + 1))
  done
  [ "$web" = 1 ] || fail "$web web processes for two views"
  probe_say quit
  wait_for 50 sh -c "! kill -0 $(cat "$work/bus.pid") 2>/dev/null" || fail "exit(0) did not end the probe"
}

t_probe_two_displays() {
  start_x Xvfb -screen 0 2600x900x24
  DISPLAY=$DISP start_x Xephyr +xinerama -screen 1280x800 -screen 1280x800
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home two
  start_probe two
  probe_say displays
  local d
  d=$(probe_line two '^displays ') || fail "no display list"
  [ "$d" = 'displays [[0,0,1280,800,1.0],[1280,0,1280,800,1.0]] main [0,0,1280,800]' ] || fail "displays: $d"
  wait_for 50 has_role overlay-1 || fail "no window overlay-1"
  expect_two_overlays
  probe_say quit
}

t_probe_click_pointer_windows() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home click
  "$probe" click-target 100 100 400 300 >"$work/target1.out" &
  pids+=($!)
  wait_for 50 grep -q '^target mapped' "$work/target1.out" || fail "no click target"
  start_probe click
  local overlay
  overlay=$(role_windows overlay)
  wait_for 50 is_viewable "$overlay" || fail "overlay not mapped"
  wait_for 20 on_top "$overlay" || fail "the overlay is not on top: $(stacking | tr '\n' ' ')"

  # A window that comes up later is covered again by the overlay, and clicks still pass through to it.
  "$probe" click-target 600 300 300 200 >"$work/target2.out" &
  pids+=($!)
  wait_for 50 grep -q '^target mapped' "$work/target2.out" || fail "no second click target"
  wait_for 20 on_top "$overlay" || fail "the overlay was not raised over a new window"
  xdotool mousemove 250 250
  probe_say pointer
  local p0 p1 count0 count1
  p0=$(probe_line click '^pointer ') || fail "no pointer reading"
  [[ $p0 == "pointer 250 250 up "* ]] || fail "pointer: $p0"
  count0=${p0##* }
  xdotool click 1
  wait_for 30 grep -q '^target press 250 250$' "$work/target1.out" || fail "the click did not pass through the overlay"
  xdotool mousemove 700 350 click 1
  wait_for 30 grep -q '^target press 700 350$' "$work/target2.out" || fail "the click did not reach the later window"
  probe_say pointer
  wait_for 30 grep -q '^pointer 700 350 ' "$work/click.out" || fail "pointer did not follow"
  p1=$(probe_line click '^pointer 700 350 ')
  count1=${p1##* }
  [ $((count1 - count0)) = 2 ] || fail "press count went from $count0 to $count1 over two clicks"

  # Other programs' windows, front to back, with their X ids as numbers.
  local t1 t2 list
  t1=$(awk '/^target mapped/{print $3}' "$work/target1.out")
  t2=$(awk '/^target mapped/{print $3}' "$work/target2.out")
  probe_say windows
  list=$(probe_line click '^windows ') || fail "no window list"
  [[ $list == *"\"number\":$t2"*"\"number\":$t1"* ]] || fail "window list not front to back: $list"
  [[ $list == *'"bounds":{"Height":300.0,"Width":400.0,"X":100.0,"Y":100.0}'* ]] || fail "bounds: $list"
  probe_say window "$t1"
  wait_for 30 grep -q "^window \[{.*\"number\":$t1}\]" "$work/click.out" || fail "window by number: $(grep '^window ' "$work/click.out")"

  # The overlay is transparent: only what its page draws is seen over the window below.
  probe_say cursor 300 200
  sleep 0.6
  import -window root "$work/shot.png"
  [ "$(pixel "$work/shot.png" 300 200)" = "#E0283C" ] || fail "no dot drawn at 300,200: $(pixel "$work/shot.png" 300 200)"
  [ "$(pixel "$work/shot.png" 450 350)" = "#3050A0" ] || fail "the window below is not seen: $(pixel "$work/shot.png" 450 350)"
  probe_say quit
}

t_probe_hotkeys() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home keys
  start_probe keys
  probe_say hotkey Alt+Super KeyC
  [ "$(probe_line keys '^hotkey (ok|failed)')" = "hotkey ok" ] || fail "register: $(grep '^hotkey' "$work/keys.out")"
  probe_say hotkey Alt+Super KeyC
  wait_for 30 grep -q '^hotkey failed hot key already registered' "$work/keys.out" || fail "registered twice"
  xdotool key alt+super+c
  wait_for 30 grep -q '^hotkey KeyC pressed$' "$work/keys.out" || fail "no press delivered"
  wait_for 30 grep -q '^hotkey KeyC released$' "$work/keys.out" || fail "no release delivered"
  # With Num Lock on the grab still fires.
  xdotool key Num_Lock
  xdotool key alt+super+c
  wait_for 30 count_is "$work/keys.out" '^hotkey KeyC pressed$' 2 || fail "not delivered with Num Lock on"
  xdotool key Num_Lock
  xdotool key alt+c super+c
  sleep 0.3
  [ "$(grep -c '^hotkey KeyC pressed$' "$work/keys.out")" = 2 ] || fail "delivered for other modifiers"
  probe_say unhotkey Alt+Super KeyC
  wait_for 30 grep -q '^unhotkey ok' "$work/keys.out" || fail "unregister failed"
  xdotool key alt+super+c
  sleep 0.3
  [ "$(grep -c '^hotkey KeyC pressed$' "$work/keys.out")" = 2 ] || fail "delivered after unregistering"
  probe_say unhotkey Alt+Super KeyC
  wait_for 30 grep -q '^unhotkey failed hot key not registered' "$work/keys.out" || fail "unregistered twice"
  probe_say quit
}

# ---- tests of the real program ----------------------------------------------------------------------------

t_probe_second_launch_and_links() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home second
  mkdir -p "$work/elsewhere"
  start_probe first wisplet://skin/one --x
  wait_for 30 grep -q '^links \["wisplet://skin/one"\]$' "$work/first.out" || fail "links at start: $(grep '^links' "$work/first.out")"
  local rc=0
  (cd "$work/elsewhere" && session "$work/second.err" timeout 20 "$probe" --autostart WISPLET://skin/two https://x) \
    >"$work/second.out" </dev/null || rc=$?
  [ "$rc" = 0 ] || fail "second launch ended with $rc: $(cat "$work/second.err")"
  ! grep -q '^setup done' "$work/second.out" || fail "the second launch ran a setup of its own"
  wait_for 30 grep -qF "second [\"--autostart\",\"WISPLET://skin/two\",\"https://x\"] $work/elsewhere" "$work/first.out" ||
    fail "hand-over: $(grep '^second' "$work/first.out")"
  wait_for 30 grep -qF 'deep-link ["WISPLET://skin/two"]' "$work/first.out" || fail "no deep-link event: $(cat "$work/first.out")"
  [ "$(role_windows overlay | wc -w)" = 1 ] || fail "the second launch made windows"
  # The hand-over folder is private to this user.
  [ "$(stat -c %a "$XDG_RUNTIME_DIR/com.wisplet.probe")" = 700 ] || fail "instance folder is not private"
  probe_say quit
}

# Tray without a tray host, message dialog, xdg-open with an argument vector, the front application,
# window properties, restart.
t_probe_plugins() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home plugins
  mkdir -p "$work/bin"
  cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
for a in "\$@"; do printf '<%s>\n' "\$a"; done >"$work/opened"
EOF
  chmod +x "$work/bin/xdg-open"
  "$probe" click-target 50 60 200 100 extras >"$work/extras.out" &
  local target_pid=$!
  pids+=($target_pid)
  wait_for 50 grep -q '^target mapped' "$work/extras.out" || fail "no click target"
  PATH=$work/bin:$PATH start_probe plug
  grep -q '^tray created$' "$work/plug.out" || fail "tray without a tray host: $(grep '^tray' "$work/plug.out")"
  probe_say tray
  [ "$(probe_line plug '^tray menu ')" = "tray menu ok present" ] || fail "tray menu: $(grep '^tray menu' "$work/plug.out")"

  probe_say open 'https://example.invalid/a b?$(touch pwned);x'
  wait_for 30 test -s "$work/opened" || fail "xdg-open was not started: $(grep '^open' "$work/plug.out")"
  [ "$(cat "$work/opened")" = '<https://example.invalid/a b?$(touch pwned);x>' ] || fail "xdg-open got: $(cat "$work/opened")"
  [ ! -e pwned ] && [ ! -e "$work/pwned" ] || fail "a shell ran the URL"
  probe_say open --help
  [ "$(probe_line plug '^open (ok|not a URL)')" = "open not a URL: --help" ] || fail "an option passed as a URL"

  local target list
  target=$(awk '/^target mapped/{print $3}' "$work/extras.out")
  probe_say front
  [ "$(probe_line plug '^front ')" = "front ClickTarget" ] || fail "front: $(grep '^front' "$work/plug.out")"
  probe_say window "$target"
  list=$(probe_line plug '^window \[') || fail "no window by number"
  [[ $list == *'"alpha":0.5'* && $list == *"\"owner_pid\":$target_pid"* && $list == *'"layer":0'* ]] ||
    fail "window properties: $list"

  # Window events: focus, and a close request that the handler turns into hiding.
  local stranger
  stranger=$(role_windows stranger)
  probe_say show stranger
  wait_for 30 is_viewable "$stranger" || fail "stranger window not shown"
  probe_say focus stranger
  wait_for 30 grep -q '^window-event stranger focused$' "$work/plug.out" || fail "no focus event"
  probe_say focus overlay
  wait_for 30 grep -q '^focus overlays take no focus$' "$work/plug.out" || fail "an overlay took the focus"
  "$probe" delete-window "$stranger"
  wait_for 30 grep -q '^window-event stranger close$' "$work/plug.out" || fail "no close event"
  wait_for 30 sh -c "! xwininfo -id $stranger | grep -q IsViewable" || fail "the close request did not hide the window"
  xwininfo -id "$stranger" >/dev/null 2>&1 || fail "the close request destroyed a window whose handler kept it"
  probe_say destroy stranger
  wait_for 30 sh -c "! xwininfo -id $stranger >/dev/null 2>&1" || fail "destroy_window left the window"

  probe_say dialog
  wait_for 50 has_role dialog || fail "no dialog"
  wait_for 30 is_viewable "$(role_windows dialog)" || fail "the dialog is not shown"
  sleep 0.3
  xdotool windowfocus --sync "$(role_windows dialog)" key Return
  wait_for 30 grep -q '^dialog ok$' "$work/plug.out" || fail "the dialog's answer did not arrive"

  # Restart: the same program with the same arguments, in the same process.
  local before
  before=$(cat "$work/plug.pid")
  probe_say restart
  wait_for 100 count_is "$work/plug.out" '^setup done' 2 || fail "no second start after restart"
  kill -0 "$before" 2>/dev/null || fail "the process is gone"
  probe_say quit
}

t_wisplet_start() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  fresh_home start
  # Started by hand: the settings window is shown, centred, 440x740.
  start_program plain
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/plain.err")"
  local id
  id=$(role_windows settings)
  [ "$(echo "$id" | wc -w)" = 1 ] || fail "settings windows: $id"
  wait_for 50 is_viewable "$id" || fail "the settings window is not shown"
  [ "$(geometry "$id")" = "420 30 440 740" ] || fail "settings window at $(geometry "$id"), not centred 440x740"
  xprop -id "$id" WM_NAME | grep -q '"Wisplet 设置"' || fail "title: $(xprop -id "$id" WM_NAME)"
  xprop -id "$id" _MOTIF_WM_HINTS >/dev/null 2>&1 || fail "no frame hints"
  stop_all

  # Started by the login item: the settings window exists, hidden.
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  fresh_home start-auto
  start_program auto --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/auto.err")"
  sleep 0.5
  ! is_viewable "$(role_windows settings)" || fail "the settings window is shown although --autostart was given"
}

t_wisplet_second_launch() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  fresh_home second-launch
  start_program first --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/first.err")"
  local id rc=0
  id=$(role_windows settings)
  session "$work/again.err" timeout 20 "$wisplet" >"$work/again.out" || rc=$?
  [ "$rc" = 0 ] || fail "second launch ended with $rc: $(cat "$work/again.err")"
  sleep 0.5
  kill -0 "$(program_pid first)" 2>/dev/null || fail "the first instance is gone"
  [ "$(role_windows settings | wc -w)" = 1 ] || fail "a second settings window came up"
  [ "$(role_windows overlay | wc -w)" -le 1 ] || fail "the second launch made more overlays"
  wait_for 50 is_viewable "$id" || fail "the second launch did not bring up the settings window"
}

t_wisplet_corrupt_settings() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home corrupt
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  printf '{"lerp": 0.5,' >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  local rc=0
  session "$work/corrupt.err" timeout 30 "$wisplet" >"$work/corrupt.out" || rc=$?
  [ "$rc" = 1 ] || fail "exit status $rc, not 1"
  grep -q '^error while running Wisplet: 设置文件无法读取：' "$work/corrupt.err" ||
    fail "standard error: $(cat "$work/corrupt.err")"
  [ "$(cat "$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json")" = '{"lerp": 0.5,' ] || fail "settings.json was changed"
}

t_wisplet_overlays_two_displays() {
  start_x Xvfb -screen 0 2600x900x24
  DISPLAY=$DISP start_x Xephyr +xinerama -screen 1280x800 -screen 1280x800
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home overlays
  start_program ov --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/ov.err")"
  require_overlays
  wait_for 50 has_role overlay-1 || fail "no overlay for the second display"
  expect_two_overlays
  ! has_role overlay-2 || fail "an overlay for a third display"
  ! is_viewable "$(role_windows settings)" || fail "the settings window is shown although --autostart was given"
}

t_wisplet_click_through() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home wclick
  "$probe" click-target 100 100 400 300 >"$work/wtarget.out" &
  pids+=($!)
  wait_for 50 grep -q '^target mapped' "$work/wtarget.out" || fail "no click target"
  start_program wc --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/wc.err")"
  require_overlays
  local overlay
  overlay=$(role_windows overlay)
  wait_for 50 is_viewable "$overlay" || fail "overlay not mapped"
  [ "$(geometry "$overlay")" = "0 0 1280 800" ] || fail "overlay covers $(geometry "$overlay")"
  wait_for 30 on_top "$overlay" || fail "the overlay is not on top"
  xdotool mousemove 300 250 click 1
  wait_for 30 grep -q '^target press 300 250$' "$work/wtarget.out" || fail "the click did not pass through the overlay"
}

t_wisplet_overlay_ready_round_trip() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home ready
  export WSP_SHELL_TRACE=1
  start_program rt --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/rt.err")"
  require_overlays
  wait_for 100 grep -q '^wsp-trace: emit overlay wsp:overlay_ready "overlay"$' "$work/rt.err" ||
    fail "the overlay page never sent wsp:overlay_ready"
  sleep 1
  # What reached the overlay page's listeners after its ready event: the six answers, in this order.
  local got
  got=$(sed -n '/^wsp-trace: emit overlay wsp:overlay_ready/,$p' "$work/rt.err" |
    awk '$2=="deliver" && $3=="overlay" && $4 ~ /^wsp:(pack|enabled|spotlight|precision|lerp|scale)$/ {print $4}' |
    head -6 | tr '\n' ' ')
  [ "$got" = "wsp:pack wsp:enabled wsp:spotlight wsp:precision wsp:lerp wsp:scale " ] ||
    fail "answers seen by the overlay page: $got"
  grep -q '^wsp-trace: listen overlay wsp:pack target=overlay$' "$work/rt.err" ||
    fail "the overlay page's listeners are not targeted at its label"
}

# ---- pointerveil --------------------------------------------------------------------------------------------

# Inside Xephyr (started with the classic cursor) the nested server's cursor is the Xephyr window's cursor
# on the outer server, where XFixes reports it: 16x16 while shown, an empty 1x1 image while hidden.
outer_cursor_is() { [ "$(DISPLAY=$outer "$probe" cursor)" = "$1" ]; }

t_pointerveil_hides_pointer() {
  start_x Xvfb -screen 0 800x600x24
  outer=$DISP
  DISPLAY=$outer start_x Xephyr -retro -screen 640x480
  local inner=$DISP
  DISPLAY=$outer xdotool mousemove 300 200 mousemove 301 201
  sleep 0.3
  local shown hidden again
  shown=$(DISPLAY=$outer "$probe" cursor)
  [ "$shown" = "cursor 16x16 176" ] || fail "pointer not shown before pointerveil: $shown"
  DISPLAY=$inner "$veil" &
  local veil_pid=$!
  wait_for 30 outer_cursor_is "cursor 1x1 0" ||
    fail "the pointer is still shown while pointerveil runs: $(DISPLAY=$outer "$probe" cursor)"
  sleep 0.5
  hidden=$(DISPLAY=$outer "$probe" cursor)
  [ "$hidden" = "cursor 1x1 0" ] || fail "the pointer came back while pointerveil runs: $hidden"
  kill -0 "$veil_pid" 2>/dev/null || fail "pointerveil ended by itself"
  kill -TERM "$veil_pid"
  local rc=0
  wait "$veil_pid" || rc=$?
  [ "$rc" = 0 ] || fail "pointerveil ended with status $rc on SIGTERM"
  wait_for 30 outer_cursor_is "cursor 16x16 176" ||
    fail "the pointer is not shown again: $(DISPLAY=$outer "$probe" cursor)"
}

# IsEnabled of the accessibility bus on the session bus at $1.
a11y_enabled() {
  DBUS_SESSION_BUS_ADDRESS=$1 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled 2>&1 | awk '/boolean/{print $3}'
}
a11y_on() { [ "$(a11y_enabled "$1")" = true ]; }

# What the settings page's accessibility button asks of the desktop: its accessibility support switched
# on, and its accessibility settings opened (here a stand-in for GNOME's).
t_probe_accessibility_request() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home a11y
  mkdir -p "$work/bin" "$XDG_DATA_HOME/applications"
  printf '#!/bin/sh\necho opened >"%s"\n' "$work/panel-opened" >"$work/bin/a11y-panel"
  chmod +x "$work/bin/a11y-panel"
  printf '[Desktop Entry]\nType=Application\nName=Accessibility\nExec=%s\nOnlyShowIn=GNOME;\n' \
    "$work/bin/a11y-panel" >"$XDG_DATA_HOME/applications/gnome-universal-access-panel.desktop"
  XDG_CURRENT_DESKTOP=GNOME start_probe a11y
  local bus
  bus=$(tr '\0' '\n' <"/proc/$(cat "$work/a11y.pid")/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
  [ "$(a11y_enabled "$bus")" = false ] || fail "accessibility is on before the request: $(a11y_enabled "$bus")"
  probe_say accessibility
  [ "$(probe_line a11y '^accessibility ')" = "accessibility ok" ] || fail "$(grep '^accessibility' "$work/a11y.out")"
  wait_for 50 test -s "$work/panel-opened" || fail "the desktop's accessibility settings were not opened"
  wait_for 50 a11y_on "$bus" ||
    fail "accessibility is not on after the request: $(a11y_enabled "$bus")"
  probe_say quit
}

# ---- caretscout --------------------------------------------------------------------------------------------

# start_bus NAME: one session bus shared by the programs of a test (the accessibility bus comes with it),
# its address exported; it ends with the test.
start_bus() {
  dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0.addr"; echo $$ >"$0.pid"; exec sleep 3600' \
    "$work/$1" >>"$work/bus.log" 2>&1 &
  sessions+=($!)
  wait_for 50 test -s "$work/$1.pid" || fail "no session bus"
  progs+=("$(cat "$work/$1.pid")")
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(cat "$work/$1.addr")
}

# start_text_window NAME X Y: another program's GTK text view at X,Y, with its accessibility bridge on.
start_text_window() {
  env -u NO_AT_BRIDGE -u GTK_A11Y "$text_window" "$2" "$3" >"$work/$1.out" 2>"$work/$1.err" &
  pids+=($!)
  wait_for 100 grep -qx ready "$work/$1.out" || fail "the text window did not come up: $(cat "$work/$1.err")"
}

# select_first_line NAME X Y: clicks into the text window at X,Y and selects its first line; prints where
# GTK lays the selection out ("X Y W H" in root coordinates).
select_first_line() {
  xdotool mousemove "$2" "$3" click 1
  sleep 0.3
  xdotool key ctrl+Home shift+End
  probe_line "$1" '^selection [0-9]' | cut -d' ' -f2-
}

# has_child PID NAME: process PID has a child process called NAME.
has_child() {
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$c"/comm 2>/dev/null)" = "$2" ] && return 0
  done
  return 1
}

last_line_is() { [ "$(tail -1 "$1")" = "$2" ]; }

t_caretscout_reports_selection() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  fresh_home scout
  start_bus scout-bus
  start_text_window tw 200 150
  # caretscout's parent is a shell under a subreaper, which adopts caretscout when the shell is killed.
  "$subreaper" sh -c 'echo $$ >"$0.parent"; "$1" >"$0.out" 2>"$0.err" & echo $! >"$0.pid"; wait' \
    "$work/scout" "$scout" >"$work/reaper.out" &
  pids+=($!)
  wait_for 50 test -s "$work/scout.pid" || fail "caretscout did not start"
  local cs want sel x y w h
  cs=$(cat "$work/scout.pid")
  wait_for 50 grep -qx null "$work/scout.out" || fail "first line: $(cat "$work/scout.out")"

  sel=$(select_first_line tw 260 160) || fail "the text was not selected: $(cat "$work/tw.out")"
  read -r x y w h <<<"$sel"
  want="{\"x\":$x,\"y\":$y,\"w\":$w,\"h\":$h}"
  wait_for 30 grep -qxF "$want" "$work/scout.out" ||
    fail "caretscout printed $(tr '\n' ' ' <"$work/scout.out")where GTK lays the selection out at $sel"
  xdotool key End
  wait_for 30 last_line_is "$work/scout.out" null || fail "no null once the selection was cleared"
  sleep 0.5
  # One line per change, nothing on standard error.
  [ "$(tr '\n' ' ' <"$work/scout.out")" = "null $want null " ] || fail "lines: $(tr '\n' ' ' <"$work/scout.out")"
  [ ! -s "$work/scout.err" ] || fail "standard error: $(cat "$work/scout.err")"

  local t0 ms
  t0=$(date +%s%N)
  kill -KILL "$(cat "$work/scout.parent")"
  for ((i = 0; i < 200; i++)); do
    grep -qE "^(exit|signal) $cs [0-9]+$" "$work/reaper.out" && break
    sleep 0.01
  done
  ms=$((($(date +%s%N) - t0) / 1000000))
  grep -qx "exit $cs 0" "$work/reaper.out" || fail "caretscout did not end with status 0 after its parent: $(cat "$work/reaper.out")"
  [ "$ms" -le 400 ] || fail "caretscout ended $ms ms after its parent"
}

# The real program with selection highlighting on: caretscout's rectangle around text selected on the
# second display reaches that display's overlay page in the page's own coordinates, and the box is drawn.
t_wisplet_selection_box() {
  start_x Xvfb -screen 0 2600x900x24
  DISPLAY=$DISP start_x Xephyr +xinerama -screen 1280x800 -screen 1280x800
  export DISPLAY=$DISP
  fresh_home selbox
  export MESA_SHADER_CACHE_DIR=$build/e2e-shader-cache
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  echo '{"sel_hi": true}' >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  start_bus selbox-bus
  start_text_window tw 1480 150
  WSP_SHELL_TRACE=1 "$wisplet" --autostart >"$work/sb.out" 2>"$work/sb.err" &
  local program=$!
  progs+=($program)
  require_overlays
  wait_for 50 has_role overlay-1 || fail "no overlay for the second display"
  wait_for 100 grep -q '^wsp-trace: listen overlay-1 wsp:selection ' "$work/sb.err" || fail "overlay-1 never listened"
  wait_for 50 has_child "$program" caretscout || fail "wisplet did not start caretscout: $(grep -v '^wsp-trace' "$work/sb.err")"

  local sel x y w h want
  sel=$(select_first_line tw 1540 160) || fail "the text was not selected: $(cat "$work/tw.out")"
  read -r x y w h <<<"$sel"
  want="{\"h\":$h.0,\"w\":$w.0,\"x\":$((x - 1280)).0,\"y\":$y.0}"
  wait_for 30 grep -qF "deliver overlay-1 wsp:selection $want" "$work/sb.err" ||
    fail "overlay-1 got $(grep 'wsp:selection' "$work/sb.err" | tail -3) for a selection at $sel"
  ! grep -q '^wsp-trace: deliver overlay wsp:selection {' "$work/sb.err" || fail "the main display's overlay got a box"
  # Drawn around the text: 7 px beyond it on the middle row, nothing 10 px further out. No compositor
  # here, so what the overlay leaves transparent is black.
  local row=$((y + h / 2)) left=$((x - 7)) right=$((x + w + 6)) i
  for ((i = 0; i < 100; i++)); do
    import -window root "$work/selection-box.png"
    [ "$(pixel "$work/selection-box.png" "$left" "$row")" != "#000000" ] &&
      [ "$(pixel "$work/selection-box.png" "$right" "$row")" != "#000000" ] && break
    sleep 0.1
  done
  [ "$i" -lt 100 ] || fail "no box drawn at the edges of the selection (see $work/selection-box.png)"
  [ "$(pixel "$work/selection-box.png" $((left - 10)) "$row")" = "#000000" ] &&
    [ "$(pixel "$work/selection-box.png" $((right + 10)) "$row")" = "#000000" ] ||
    fail "the box is wider than the selection (see $work/selection-box.png)"
  xdotool key End
  wait_for 30 sh -c "grep 'deliver overlay-1 wsp:selection' '$work/sb.err' | tail -1 | grep -q ' null\$'" ||
    fail "the box was not cleared with the selection"
}

# ---- runner ---------------------------------------------------------------------------------------------------

for t in "${tests[@]}"; do
  echo "-- $t"
  start=$(date +%s)
  (
    trap stop_all EXIT
    "t_$t"
  )
  rc=$?
  case $rc in
    0) passed=$((passed + 1)); echo "   ok ($(($(date +%s) - start)) s)" ;;
    *) failed=$((failed + 1)); echo "   FAILED: $t (logs in $work kept)"; trap - EXIT ;;
  esac
done
summary
[ "$failed" = 0 ]
