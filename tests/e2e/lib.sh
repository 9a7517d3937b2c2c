# Helpers of the end-to-end tests, sourced by run.sh: X servers, sessions, homes, windows, the program and
# the probe. Each test runs in a subshell; `pids` are the processes it started. run.sh sets $work,
# $wisplet, $probe and $veil.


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
  compositor=$!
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
# env_of PID: the environment process PID was started with, one variable a line, sorted.
env_of() { tr '\0' '\n' <"/proc/$1/environ" | sort; }
# child_named PID NAME: the pid of the child of process PID called NAME.
child_named() {
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$c"/comm 2>/dev/null)" = "$2" ] && echo "$c" && return 0
  done
  return 1
}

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

# The session bus address of the program or probe NAME.
session_bus() { tr '\0' '\n' <"/proc/$(cat "$work/$1.pid")/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p'; }
# tray_call NAME INDICATOR METHOD ARGS...: a call on the menu that the tray icon INDICATOR (its id, dots
# made underscores) of NAME exports on its session bus, made as a tray host makes it (dbus-send's reply).
tray_call() {
  local path=/org/ayatana/NotificationItem/$2/Menu method=$3 bus owner
  bus=$(session_bus "$1")
  shift 3
  for owner in $(DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --dest=org.freedesktop.DBus --print-reply / \
    org.freedesktop.DBus.ListNames | grep -o '":[0-9.]*"' | tr -d '"'); do
    DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --dest="$owner" --print-reply "$path" \
      org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q com.canonical.dbusmenu || continue
    DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --dest="$owner" --print-reply "$path" "com.canonical.dbusmenu.$method" "$@"
    return
  done
  return 1
}
# tray_item NAME INDICATOR LABEL: the menu's id of the item with that label.
tray_item() {
  tray_call "$1" "$2" GetLayout int32:0 int32:-1 array:string:label | awk -v want="\"$3\"" '
    prev ~ /struct \{$/ && $1 == "int32" { id = $2 }
    label && $1 == "variant" { if ($3 == want) { print id; exit } label = 0 }
    $0 ~ /string "label"$/ { label = 1 }
    { prev = $0 }'
}
# tray_labels NAME INDICATOR: the menu's labels, one a line, in the menu's order.
tray_labels() {
  tray_call "$1" "$2" GetLayout int32:0 int32:-1 array:string:label | awk '
    label && $1 == "variant" { sub(/^[^"]*"/, ""); sub(/"$/, ""); print; label = 0 }
    $0 ~ /string "label"$/ { label = 1 }' | tail -n +2
}
# tray_checked NAME INDICATOR ID: the item's check mark as the tray host sees it (1 on, 0 off).
tray_checked() { tray_call "$1" "$2" GetProperty "int32:$3" string:toggle-state | awk '/int32/{print $NF}'; }
# tray_click NAME INDICATOR ID: what the tray host sends when the user chooses the item.
tray_click() { tray_call "$1" "$2" Event "int32:$3" string:clicked variant:int32:0 uint32:0 >/dev/null; }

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
