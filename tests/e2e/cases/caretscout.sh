# caretscout on a real accessibility bus, and the real program drawing the box around a selection it
# reports.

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

# start_text_window NAME X Y [LABELS]: another program's GTK text view at X,Y, with its accessibility
# bridge on. With LABELS, the larger window (an entry with the focus, LABELS labels, the text view), whose
# commands go to descriptor 8.
start_text_window() {
  local in=/dev/null
  if [ $# -gt 3 ]; then
    in=$work/$1.in
    mkfifo "$in"
  fi
  env -u NO_AT_BRIDGE -u GTK_A11Y "$text_window" "${@:2}" <"$in" >"$work/$1.out" 2>"$work/$1.err" &
  pids+=($!)
  [ $# -gt 3 ] && exec 8>"$in"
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
has_child() { child_named "$@" >/dev/null; }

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

# A selection that the focused element does not hold: the text view of a large window, selected and
# cleared while the entry keeps the focus, long after caretscout searched the window and found nothing.
t_caretscout_unfocused_selection() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  fresh_home scout-unfocused
  start_bus scout-unfocused-bus
  start_text_window tw 200 150 2900
  # Into the entry: the window becomes active, with a caret and no selection.
  xdotool mousemove 260 160 click 1
  "$scout" >"$work/scout.out" 2>"$work/scout.err" &
  pids+=($!)
  wait_for 100 grep -qx null "$work/scout.out" || fail "first line: $(cat "$work/scout.out")"
  sleep 5

  local sel x y w h want i
  for i in 1 2; do
    echo select >&8
    sel=$(probe_line tw '^selection [0-9]' | cut -d' ' -f2-) || fail "the text was not selected: $(cat "$work/tw.out")"
    read -r x y w h <<<"$sel"
    want="{\"x\":$x,\"y\":$y,\"w\":$w,\"h\":$h}"
    wait_for 30 last_line_is "$work/scout.out" "$want" ||
      fail "caretscout printed $(tr '\n' ' ' <"$work/scout.out")where GTK lays the selection out at $sel"
    echo clear >&8
    wait_for 30 last_line_is "$work/scout.out" null || fail "no null once the selection was cleared"
  done
  [ "$(tr '\n' ' ' <"$work/scout.out")" = "null $want null $want null " ] || fail "lines: $(tr '\n' ' ' <"$work/scout.out")"
}

# The real program with selection highlighting on: caretscout's rectangle around text selected on the
# second display reaches that display's overlay page in the page's own coordinates, and the box is drawn.
t_wisplet_selection_box() {
  start_x Xvfb -screen 0 2600x900x24
  DISPLAY=$DISP start_x Xephyr +xinerama -screen 1280x800 -screen 1280x800
  export DISPLAY=$DISP
  xcompmgr -a >/dev/null 2>&1 &
  pids+=($!)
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
  import -window root "$work/selection-before.png"
  sel=$(select_first_line tw 1540 160) || fail "the text was not selected: $(cat "$work/tw.out")"
  read -r x y w h <<<"$sel"
  want="{\"h\":$h.0,\"w\":$w.0,\"x\":$((x - 1280)).0,\"y\":$y.0}"
  wait_for 30 grep -qF "deliver overlay-1 wsp:selection $want" "$work/sb.err" ||
    fail "overlay-1 got $(grep 'wsp:selection' "$work/sb.err" | tail -3) for a selection at $sel"
  ! grep -q '^wsp-trace: deliver overlay wsp:selection {' "$work/sb.err" || fail "the main display's overlay got a box"
  # Drawn around the text: 7 px beyond it on the middle row, nothing 10 px further out, where the screen
  # is as it was before the selection.
  local row=$((y + h / 2)) left=$((x - 7)) right=$((x + w + 6)) i
  changed() { [ "$(pixel "$work/selection-box.png" "$1" "$row")" != "$(pixel "$work/selection-before.png" "$1" "$row")" ]; }
  for ((i = 0; i < 100; i++)); do
    import -window root "$work/selection-box.png"
    changed "$left" && changed "$right" && break
    sleep 0.1
  done
  [ "$i" -lt 100 ] || fail "no box drawn at the edges of the selection (see $work/selection-box.png)"
  ! changed $((left - 10)) && ! changed $((right + 10)) || fail "the box is wider than the selection (see $work/selection-box.png)"
  xdotool key End
  wait_for 30 sh -c "grep 'deliver overlay-1 wsp:selection' '$work/sb.err' | tail -1 | grep -q ' null\$'" ||
    fail "the box was not cleared with the selection"
}

# The desktop's accessibility switch as the user's settings keep it: the accessibility bus's launcher
# stores it there (through dconf, so a later session and every program see it).
toolkit_a11y() { gsettings get org.gnome.desktop.interface toolkit-accessibility 2>&1; }
toolkit_a11y_is() { [ "$(toolkit_a11y)" = "$1" ]; }

# Selection highlighting switches the desktop's accessibility support on only while it runs and only
# where it was off: once highlighting ends, however the program ends, the user's settings read as
# before. A run killed outright leaves it on, and the next start without highlighting mends it.
t_wisplet_accessibility_as_found() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home a11y-found
  export WSP_SHELL_TRACE=1 GSETTINGS_BACKEND=dconf
  local cfg=$XDG_CONFIG_HOME/com.wisplet.desktop
  local record=$cfg/accessibility-switched-on
  mkdir -p "$cfg"
  echo '{"sel_hi": true}' >"$cfg/settings.json"
  pid_of() { program_pid "$1"; }
  ended() { ! kill -0 "$(pid_of "$1")" 2>/dev/null; }
  # highlighting NAME: the program started with highlighting saved on, once caretscout runs.
  highlighting() {
    start_program "$1" --autostart
    wait_for 100 has_child "$(pid_of "$1")" caretscout || fail "$1 did not start caretscout: $(grep -v '^wsp-trace' "$work/$1.err")"
  }
  quit_from_tray() {
    local id
    id=$(tray_item "$1" com_wisplet_desktop_main 退出) && [ -n "$id" ] || fail "no quit item in the tray of $1"
    tray_click "$1" com_wisplet_desktop_main "$id"
    wait_for 100 ended "$1" || fail "$1 did not quit from the tray"
  }

  toolkit_a11y_is false || fail "before: $(toolkit_a11y)"
  highlighting quit
  wait_for 50 toolkit_a11y_is true || fail "while highlighting: $(toolkit_a11y)"
  [ -e "$record" ] || fail "no record that the program switched it on"
  # Pausing the effects ends highlighting; resuming brings it back.
  wait_for 150 grep -q '^wsp-trace: deliver settings wsp:state ' "$work/quit.err" || fail "no first snapshot"
  xdotool key alt+super+x
  wait_for 50 toolkit_a11y_is false || fail "paused: $(toolkit_a11y)"
  xdotool key alt+super+x
  wait_for 50 toolkit_a11y_is true || fail "resumed: $(toolkit_a11y)"
  quit_from_tray quit
  # The launcher hands the change to dconf's service, which may write it a moment after we end.
  wait_for 30 toolkit_a11y_is false || fail "after quitting: $(toolkit_a11y)"
  [ ! -e "$record" ] || fail "the record outlived the quit"

  highlighting term
  wait_for 50 toolkit_a11y_is true || fail "while highlighting again: $(toolkit_a11y)"
  kill -TERM "$(pid_of term)"
  wait_for 100 ended term || fail "SIGTERM did not end the program"
  wait_for 30 toolkit_a11y_is false || fail "after SIGTERM: $(toolkit_a11y)"

  highlighting killed
  wait_for 50 toolkit_a11y_is true || fail "while highlighting once more: $(toolkit_a11y)"
  kill -KILL "$(pid_of killed)"
  wait_for 50 ended killed || fail "kill -9 did not end the program"
  sleep 0.5
  toolkit_a11y_is true || fail "after kill -9: $(toolkit_a11y)"
  [ -e "$record" ] || fail "the killed run left no record"
  echo '{"sel_hi": false}' >"$cfg/settings.json"
  start_program mend --autostart
  wait_for 100 toolkit_a11y_is false || fail "the next start did not switch it off: $(toolkit_a11y)"
  [ ! -e "$record" ] || fail "the record outlived the mend"
  quit_from_tray mend

  # The user's own setting: on before, on after.
  dbus-run-session -- gsettings set org.gnome.desktop.interface toolkit-accessibility true 2>>"$work/bus.log"
  toolkit_a11y_is true || fail "the user's settings do not keep a change (no dconf GSettings backend?): $(toolkit_a11y)"
  echo '{"sel_hi": true}' >"$cfg/settings.json"
  highlighting users
  [ ! -e "$record" ] || fail "a record although the user had it on"
  quit_from_tray users
  sleep 0.5
  toolkit_a11y_is true || fail "the user's setting was switched off: $(toolkit_a11y)"
}
