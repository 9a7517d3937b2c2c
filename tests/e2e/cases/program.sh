# The wisplet program itself: start-up with and without --autostart, a second launch, a damaged
# settings.json, overlays on one and two displays, clicks passing through, the overlay page's round trip,
# a screen without a compositor, a scale change while running, the environment of what it starts.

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

# Other local processes at the single-instance socket: eight that drip a byte a second and three
# thousand silent connections, each opened again as soon as the program closes it, do not keep a second
# launch out. Past a lowered file limit a flood leaves the program the descriptors that saving settings
# needs and says so in one line; once it ends a second launch is taken again.
t_wisplet_second_launch_among_hostile_peers() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home hostile
  export WSP_SHELL_TRACE=1
  start_program first --autostart
  wait_for 150 grep -q '^wsp-trace: deliver settings wsp:state ' "$work/first.err" || fail "no first snapshot: $(tail -3 "$work/first.err")"
  local sock=$XDG_RUNTIME_DIR/com.wisplet.desktop/instance.sock pid i rc=0 peers=()
  pid=$(program_pid first)
  for i in 1 2 3 4 5 6 7 8; do
    node "$here/socket_peers.js" "$sock" drip 1 >"$work/drip$i.out" 2>&1 &
    peers+=($!) pids+=($!)
  done
  node "$here/socket_peers.js" "$sock" hold 3000 >"$work/hold.out" 2>&1 &
  peers+=($!) pids+=($!)
  wait_for 100 grep -q '^up' "$work/hold.out" || fail "the silent peers did not get in: $(cat "$work/hold.out")"
  session "$work/among.err" timeout 20 "$wisplet" >"$work/among.out" || rc=$?
  [ "$rc" = 0 ] || fail "second launch among the peers ended with $rc: $(cat "$work/among.err")"
  wait_for 50 is_viewable "$(role_windows settings)" || fail "the second launch did not bring up the settings window"
  kill "${peers[@]}"
  sleep 1 # the program closes its ends of their connections

  prlimit --pid "$pid" --nofile=$(($(ls "/proc/$pid/fd" | wc -l) + 8)): || fail "cannot lower the file limit"
  node "$here/socket_peers.js" "$sock" hold 3000 >"$work/flood.out" 2>&1 &
  peers=($!) pids+=($!)
  wait_for 50 grep -q "cannot take a later launch's connection" "$work/first.err" || fail "the flood did not run the program out of descriptors"
  xdotool key alt+super+x
  local settings=$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json
  wait_for 50 grep -q '"enabled":false' "$settings" ||
    fail "no settings save during the flood: $(grep -v '^wsp-trace' "$work/first.err" | tail -3)"
  kill "${peers[@]}"
  rc=0
  session "$work/after.err" timeout 20 "$wisplet" >"$work/after.out" || rc=$?
  [ "$rc" = 0 ] || fail "second launch after the flood ended with $rc: $(cat "$work/after.err")"
  [ "$(grep -c 'Too many open files' "$work/first.err")" = 1 ] ||
    fail "descriptors ran short: $(grep 'Too many open files' "$work/first.err" | sort | uniq -c | head -5)"
  kill -0 "$pid" 2>/dev/null || fail "the first instance is gone"
}

t_wisplet_corrupt_settings() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home corrupt
  local dir=$XDG_CONFIG_HOME/com.wisplet.desktop
  mkdir -p "$dir"
  # Each ends start-up with the reader's message: a file cut short, one nested a million deep (once a
  # crash), a named pipe (once a start-up that waited for ever).
  local kind rc
  for kind in short deep pipe; do
    rm -f "$dir/settings.json"
    case $kind in
      short) printf '{"lerp": 0.5,' >"$dir/settings.json" ;;
      deep) head -c 1000000 /dev/zero | tr '\0' '[' >"$dir/settings.json" ;;
      pipe) mkfifo "$dir/settings.json" ;;
    esac
    rc=0
    session "$work/corrupt-$kind.err" timeout 30 "$wisplet" >"$work/corrupt-$kind.out" || rc=$?
    [ "$rc" = 1 ] || fail "$kind: exit status $rc, not 1"
    case $kind in
      pipe) grep -q '^error while running Wisplet: settings.json is not a regular file$' "$work/corrupt-$kind.err" ;;
      *) grep -q '^error while running Wisplet: 设置文件无法读取：' "$work/corrupt-$kind.err" ;;
    esac || fail "$kind: standard error: $(head -c 300 "$work/corrupt-$kind.err")"
    if [ "$kind" = short ]; then
      [ "$(cat "$dir/settings.json")" = '{"lerp": 0.5,' ] || fail "settings.json was changed"
    fi
  done
}

# Where nothing shows tray icons the program says so once, and how to reach the settings; a desktop with a
# system tray hears nothing of it.
t_wisplet_says_when_no_tray_shows() {
  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home no-tray
  local notice='^Wisplet: nothing on this desktop shows tray icons, so the tray menu is not there; start Wisplet again to open its settings$'
  start_program bare --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/bare.err")"
  wait_for 50 grep -q "$notice" "$work/bare.err" || fail "no notice: $(cat "$work/bare.err")"
  session "$work/bare-again.err" timeout 20 "$wisplet" || fail "second launch: $(cat "$work/bare-again.err")"
  sleep 0.5
  count_is "$work/bare.err" "$notice" 1 || fail "the notice came $(grep -c "$notice" "$work/bare.err") times"
  ! grep -q 'tray icons' "$work/bare-again.err" || fail "the second launch spoke of the tray"
  stop_all

  start_x Xvfb -screen 0 800x600x24
  export DISPLAY=$DISP
  fresh_home with-tray
  "$probe" tray-manager >"$work/tray.out" 2>&1 &
  pids+=($!)
  wait_for 50 grep -q '^tray manager$' "$work/tray.out" || fail "no tray manager"
  start_program tray --autostart
  # The desktop entry is written once setup, and with it the tray, is done.
  wait_for 150 test -f "$XDG_DATA_HOME/applications/wisplet.desktop" || fail "setup did not end: $(cat "$work/tray.err")"
  ! grep -q 'tray icons' "$work/tray.err" || fail "a notice although a tray is there: $(cat "$work/tray.err")"
}

# A German desktop: GTK takes LC_NUMERIC from the environment before settings.json is read.
t_wisplet_numbers_ignore_the_locale() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home locale
  mkdir -p "$work/locales"
  localedef -i de_DE -f UTF-8 "$work/locales/de_DE.UTF-8" >/dev/null 2>&1
  [ -f "$work/locales/de_DE.UTF-8/LC_NUMERIC" ] || fail "localedef made no de_DE.UTF-8 (the locales package)"
  export LOCPATH=$work/locales
  export LC_ALL=de_DE.UTF-8 2>/dev/null  # bash itself cannot load it
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  printf '{"lerp":0.35,"scale":1.5}' >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  export WSP_SHELL_TRACE=1
  start_program loc --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/loc.err")"
  require_overlays
  wait_for 100 grep -q '^wsp-trace: deliver overlay wsp:scale 1.5$' "$work/loc.err" ||
    fail "the overlay got no scale of 1.5: $(grep 'wsp:scale' "$work/loc.err" | head -3)"
  grep -q '^wsp-trace: deliver overlay wsp:lerp 0.35$' "$work/loc.err" ||
    fail "the overlay got no follow factor of 0.35: $(grep 'wsp:lerp' "$work/loc.err" | head -3)"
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

# Without a compositing manager the overlays would be black over everything: they stay unmapped (said
# once on standard error), come up when a compositor starts and go again when it ends.
t_wisplet_no_compositor() {
  start_x Xvfb -screen 0 1024x768x24 -wr
  export DISPLAY=$DISP
  fresh_home nocomp
  start_program nocomp --autostart
  require_overlays
  local overlay comp
  overlay=$(role_windows overlay)
  sleep 1
  ! is_viewable "$overlay" || fail "the overlay is mapped on a screen that is not composited"
  import -window root "$work/nocomp.png"
  [ "$(pixel "$work/nocomp.png" 512 384)" = "#FFFFFF" ] || fail "the screen is covered: $(pixel "$work/nocomp.png" 512 384)"
  wait_for 30 count_is "$work/nocomp.err" 'not composited' 1 || fail "standard error: $(cat "$work/nocomp.err")"
  xcompmgr -n >/dev/null 2>&1 &
  comp=$!
  pids+=($comp)
  wait_for 50 is_viewable "$overlay" || fail "the overlay did not come up with the compositor"
  [ "$(geometry "$overlay")" = "0 0 1024 768" ] || fail "the overlay covers $(geometry "$overlay")"
  kill "$comp"
  wait "$comp" 2>/dev/null
  wait_for 50 sh -c "! xwininfo -id $overlay | grep -q IsViewable" || fail "the overlay stayed mapped when the compositor ended"
  import -window root "$work/nocomp-after.png"
  [ "$(pixel "$work/nocomp-after.png" 512 384)" = "#FFFFFF" ] || fail "the screen is covered: $(pixel "$work/nocomp-after.png" 512 384)"
  count_is "$work/nocomp.err" 'not composited' 2 || fail "standard error: $(cat "$work/nocomp.err")"
  [ "$(role_windows overlay)" = "$overlay" ] || fail "the overlay was made anew"
}

# The desktop changes its scale while the program runs (its settings daemon says so): the overlay keeps
# covering its display exactly.
t_wisplet_scale_change() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home scale
  mkfifo "$work/xsettings.in"
  "$probe" xsettings <"$work/xsettings.in" >"$work/xsettings.out" 2>&1 &
  pids+=($!)
  exec 8>"$work/xsettings.in"
  echo "Gdk/WindowScalingFactor 1" >&8
  wait_for 50 grep -q '^xsettings Gdk/WindowScalingFactor 1$' "$work/xsettings.out" || fail "no settings daemon"
  start_program scale --autostart
  require_overlays
  local overlay
  overlay=$(role_windows overlay)
  wait_for 50 is_viewable "$overlay" || fail "the overlay is not mapped"
  wait_for 50 sh -c "[ \"\$(xwininfo -id $overlay | awk '/^ +Width/{print \$2}')\" = 1280 ]" || fail "the overlay covers $(geometry "$overlay")"
  echo "Gdk/WindowScalingFactor 2" >&8
  wait_for 30 grep -q '^xsettings Gdk/WindowScalingFactor 2$' "$work/xsettings.out" || fail "the scale was not changed"
  sleep 5  # past the layout watcher's period
  [ "$(geometry "$overlay")" = "0 0 1280 800" ] || fail "at scale 2 the overlay covers $(geometry "$overlay"), not 0 0 1280 800"
  echo "Gdk/WindowScalingFactor 1" >&8
  sleep 5
  [ "$(geometry "$overlay")" = "0 0 1280 800" ] || fail "back at scale 1 the overlay covers $(geometry "$overlay")"
}

# What the program starts for the user (the browser through xdg-open, the pointer and selection helpers)
# gets the environment the program was started with, not what the program sets for its own drawing: a
# value the user set stays the user's, a variable the user did not set stays unset.
t_wisplet_children_get_the_users_environment() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  fresh_home children-env
  mkdir -p "$work/bin" "$XDG_CONFIG_HOME/com.wisplet.desktop"
  echo '{"hide_real": true, "sel_hi": true}' >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
tr '\\0' '\\n' </proc/\$\$/environ | sort >"$work/opener.part"
mv "$work/opener.part" "$work/opener.env"
EOF
  chmod +x "$work/bin/xdg-open"
  export LP_NUM_THREADS=3
  unset GDK_GL WEBKIT_DISABLE_DMABUF_RENDERER
  PATH=$work/bin:$PATH start_program ce --autostart
  local pid started helper child item i
  pid=$(program_pid ce)
  started=$(env_of "$pid")
  for helper in pointerveil caretscout; do
    wait_for 100 child_named "$pid" "$helper" || fail "no $helper: $(cat "$work/ce.err")"
    child=$(child_named "$pid" "$helper")
    [ "$(env_of "$child")" = "$started" ] ||
      fail "$helper got another environment: $(diff <(echo "$started") <(env_of "$child"))"
  done

  for ((i = 0; i < 100; i++)); do
    item=$(tray_item ce com_wisplet_desktop_main 产品官网) && [ -n "$item" ] && break
    sleep 0.1
  done
  [ -n "$item" ] || fail "no web site item in the tray menu"
  tray_click ce com_wisplet_desktop_main "$item"
  wait_for 100 test -s "$work/opener.env" || fail "xdg-open was not started: $(cat "$work/ce.err")"
  [ "$(cat "$work/opener.env")" = "$started" ] ||
    fail "xdg-open got another environment: $(diff <(echo "$started") "$work/opener.env")"
}
