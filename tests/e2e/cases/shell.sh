# The real GTK shell through the probe and its fixture pages: the page bus, displays, clicks passing
# through, the pointer and its presses, other windows, hot keys, second launches and links, the plug-ins,
# the tray.

t_probe_bus() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home bus
  start_probe bus
  probe_line bus '^ready overlay "overlay"$' >/dev/null || fail "no ready event from the overlay page"
  local pings commands deep stranger frame frame_event alive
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
  deep=$(probe_line bus '^report overlay deep ') || fail "no report of the deeply nested requests"
  [ "$deep" = 'report overlay deep {"payload":{"ok":false,"v":"invalid args `payload` for command `plugin:event|emit`"},"request":{"ok":false,"value":"malformed request"}}' ] ||
    fail "deep: $deep"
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
  # Held past the repeat delay: one press, one release.
  xdotool keydown alt+super+c
  sleep 1.5
  xdotool keyup c super alt
  wait_for 30 count_is "$work/keys.out" '^hotkey KeyC released$' 3 || fail "no release after holding"
  [ "$(grep -c '^hotkey KeyC pressed$' "$work/keys.out")" = 3 ] || fail "a held key repeats its press"
  # A function key past F12 has no F-keysym on a standard keymap, but its key is grabbed all the same.
  probe_say hotkey Shift F13
  wait_for 30 count_is "$work/keys.out" '^hotkey ok$' 2 || fail "F13: $(grep '^hotkey' "$work/keys.out" | tail -1)"
  xmodmap -e 'keycode 179 = NoSymbol' # XF86Tools is on two keys; xdotool must take F13's
  xdotool key shift+XF86Tools
  wait_for 30 grep -q '^hotkey F13 pressed$' "$work/keys.out" || fail "no F13 press delivered"
  probe_say unhotkey Alt+Super KeyC
  wait_for 30 grep -q '^unhotkey ok' "$work/keys.out" || fail "unregister failed"
  xdotool key alt+super+c
  sleep 0.3
  [ "$(grep -c '^hotkey KeyC pressed$' "$work/keys.out")" = 3 ] || fail "delivered after unregistering"
  probe_say unhotkey Alt+Super KeyC
  wait_for 30 grep -q '^unhotkey failed hot key not registered' "$work/keys.out" || fail "unregistered twice"
  probe_say quit
}

t_probe_hotkey_held_by_another_program() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home keys-held
  "$probe" grab-key 54 >"$work/grabber.out" & # Alt+Super on the key of KeyC
  pids+=($!)
  wait_for 50 grep -q '^grabbed 54$' "$work/grabber.out" || fail "the other program holds no grab"
  start_probe held
  probe_say hotkey Alt+Super KeyC
  [ "$(probe_line held '^hotkey (ok|failed)')" = "hotkey failed the key combination is taken by another program" ] ||
    fail "register: $(grep '^hotkey' "$work/held.out")"
  # Refused in full: none of the lock variants stays ours, and the same key with other modifiers is free.
  probe_say unhotkey Alt+Super KeyC
  wait_for 30 grep -q '^unhotkey failed hot key not registered' "$work/held.out" || fail "a refused grab counts as registered"
  probe_say hotkey Ctrl+Alt KeyC
  wait_for 30 grep -q '^hotkey ok' "$work/held.out" || fail "Ctrl+Alt+KeyC: $(grep '^hotkey' "$work/held.out" | tail -1)"
  xdotool key alt+super+c
  wait_for 30 grep -q '^grab press 54$' "$work/grabber.out" || fail "the other program lost its key"
  xdotool key ctrl+alt+c
  wait_for 30 grep -q '^hotkey KeyC pressed$' "$work/held.out" || fail "no press of the free combination"
  probe_say quit
}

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
  # A launch with links is the desktop opening them: the deep-link event, not a second launch.
  wait_for 30 grep -qF 'deep-link ["WISPLET://skin/two"]' "$work/first.out" || fail "no deep-link event: $(cat "$work/first.out")"
  (cd "$work/elsewhere" && session "$work/third.err" timeout 20 "$probe" --autostart) >"$work/third.out" </dev/null ||
    fail "third launch: $(cat "$work/third.err")"
  wait_for 30 grep -qF "second [\"--autostart\"] $work/elsewhere" "$work/first.out" ||
    fail "hand-over: $(grep '^second' "$work/first.out")"
  [ "$(grep -c '^second' "$work/first.out")" = 1 ] || fail "the launch with links was a second launch too"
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

# A check item chosen in the tray host shows the menu as it was set, whatever the handler did: here it
# only reports the choice, as the core does when the save behind it fails.
t_probe_tray_check_mark() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home traycheck
  start_probe tray
  probe_say tray
  [ "$(probe_line tray '^tray menu ')" = "tray menu ok present" ] || fail "tray menu: $(grep '^tray menu' "$work/tray.out")"
  local on off
  on=$(tray_item tray com_wisplet_probe_main 第二项)
  off=$(tray_item tray com_wisplet_probe_main 第三项)
  [ -n "$on" ] && [ -n "$off" ] || fail "the tray host sees no check items: $(tray_call tray com_wisplet_probe_main GetLayout int32:0 int32:-1 array:string:label)"
  [ "$(tray_checked tray com_wisplet_probe_main "$on")" = 1 ] || fail "第二项 is not checked at first"
  tray_click tray com_wisplet_probe_main "$on"
  tray_click tray com_wisplet_probe_main "$off"
  wait_for 30 grep -q '^tray c$' "$work/tray.out" || fail "the choices did not reach the handler: $(grep '^tray' "$work/tray.out")"
  grep -q '^tray b$' "$work/tray.out" || fail "the first choice did not reach the handler"
  [ "$(tray_checked tray com_wisplet_probe_main "$on")" = 1 ] || fail "第二项 lost its check mark"
  [ "$(tray_checked tray com_wisplet_probe_main "$off")" = 0 ] || fail "第三项 gained a check mark"
  probe_say quit
}

# Without its single-instance folder the tray icon still goes to a folder of this user's own, never to a
# fixed name in the shared temporary folder, where a link planted by someone else would be followed.
t_probe_tray_icon_folder() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home trayicon
  : >"$XDG_RUNTIME_DIR/com.wisplet.probe"  # the single-instance folder cannot be made
  export TMPDIR=$work/trayicon-tmp
  mkdir -p "$TMPDIR"
  echo keep >"$work/trayicon-victim"
  ln -s "$work/trayicon-victim" "$TMPDIR/wisplet-tray-main.png"
  start_probe icon
  grep -q '^tray created$' "$work/icon.out" || fail "no tray: $(grep '^tray' "$work/icon.out")"
  grep -q 'no single-instance folder' "$work/icon.err" || fail "the single-instance folder was made after all"
  [ "$(cat "$work/trayicon-victim")" = keep ] || fail "the icon was written through a planted link"
  local icon
  icon=$(find "$TMPDIR" -mindepth 2 -name 'wisplet-tray-main.png')
  [ "$(echo "$icon" | wc -w)" = 1 ] || fail "icon files in folders of their own: $icon"
  [ "$(stat -c '%a %U' "$(dirname "$icon")")" = "700 $(id -un)" ] || fail "the icon's folder: $(stat -c '%a %U' "$(dirname "$icon")")"
  [ "$(head -c 4 "$icon" | tail -c 3)" = PNG ] || fail "the icon file is no PNG"
  probe_say quit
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
  cat >"$work/bin/a11y-panel" <<EOF
#!/bin/sh
tr '\\0' '\\n' </proc/\$\$/environ | sort >"$work/panel.env"
echo opened >"$work/panel-opened"
EOF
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
  # The environment the probe was started with, and what the desktop adds for a launched entry.
  [ "$(grep -v '^GIO_LAUNCHED_DESKTOP_FILE' "$work/panel.env")" = "$(env_of "$(cat "$work/a11y.pid")")" ] ||
    fail "the settings got another environment: $(diff <(env_of "$(cat "$work/a11y.pid")") "$work/panel.env")"
  wait_for 50 a11y_on "$bus" ||
    fail "accessibility is not on after the request: $(a11y_enabled "$bus")"
  probe_say quit
}

# Presses count as the user's left clicks: also while another program holds the pointer grabbed (an open
# menu, a drag), and through the button map, swapped for left-handed users and changed while running.
t_probe_press_count() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home presses
  start_probe presses
  xdotool mousemove 400 300
  probe_say pointer
  local n
  n=$(probe_line presses '^pointer ') || fail "no pointer reading"
  n=${n##* }
  # presses_are N WHAT: the next reading counts N presses.
  presses_are() {
    local before
    before=$(grep -c '^pointer ' "$work/presses.out")
    sleep 0.3
    probe_say pointer
    wait_for 30 count_is "$work/presses.out" '^pointer ' $((before + 1)) || fail "no pointer reading"
    [[ $(grep '^pointer ' "$work/presses.out" | tail -1) == *" $1" ]] ||
      fail "$2: $(grep '^pointer ' "$work/presses.out" | tail -1), not $1 presses"
  }
  "$probe" grab >"$work/grab.out" &
  local grabber=$!
  pids+=($grabber)
  wait_for 50 grep -q '^grabbed$' "$work/grab.out" || fail "the other program got no grab"
  xdotool click 1
  wait_for 30 grep -q '^grab press 1$' "$work/grab.out" || fail "the press did not go to the grabbing program"
  presses_are $((n + 1)) "a click under another program's grab"
  kill "$grabber"
  wait "$grabber" 2>/dev/null
  xmodmap -e 'pointer = 3 2 1'
  xdotool click 3
  presses_are $((n + 2)) "the left-handed left button"
  xdotool click 1
  presses_are $((n + 2)) "the left-handed right button"
  xmodmap -e 'pointer = default'
  xdotool click 1
  presses_are $((n + 3)) "the left button once the map is back"
  probe_say quit
}

# Every output switched off (a closed lid with no other display): no display at all, not one made up
# from the screen's size; the display comes back with its output.
t_probe_displays_all_off() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home alloff
  start_probe alloff
  probe_say displays
  [ "$(probe_line alloff '^displays ')" = 'displays [[0,0,1024,768,1.0]] main [0,0,1024,768]' ] ||
    fail "displays: $(grep '^displays' "$work/alloff.out")"
  xrandr --output screen --off 2>/dev/null
  [ "$(xrandr --listmonitors | head -1)" = "Monitors: 0" ] || fail "the output stayed on: $(xrandr --listmonitors)"
  probe_say displays
  wait_for 30 grep -q '^displays \[\] main none$' "$work/alloff.out" || fail "with every output off: $(grep '^displays' "$work/alloff.out" | tail -1)"
  xrandr --output screen --auto 2>/dev/null
  probe_say displays
  wait_for 30 count_is "$work/alloff.out" '^displays \[\[0,0,1024,768,1.0\]\]' 2 || fail "the display did not come back: $(grep '^displays' "$work/alloff.out" | tail -1)"
  probe_say quit
}
