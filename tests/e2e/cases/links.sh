# Links of the program's scheme opened the desktop's way (xdg-open, through the desktop entry the program
# keeps for itself), and the presentation watcher under a window manager that reports the active window.

link_uuid=6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f

# open_link URL: the desktop's opener, as a browser calls it; it waits for the program it starts, and
# its status is that program's.
open_link() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u BROWSER timeout 20 xdg-open "$1" >>"$work/open.out" 2>&1
}

# settings_window_shown: the one settings window is mapped.
settings_window_shown() { is_viewable "$(role_windows settings)"; }

t_wisplet_links() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  fresh_home links
  local cfg=$XDG_CONFIG_HOME/com.wisplet.desktop entry=$XDG_DATA_HOME/applications/wisplet.desktop
  start_program lk --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/lk.err")"

  # The program keeps its desktop entry and is the default handler of its scheme.
  wait_for 50 test -f "$entry" || fail "no desktop entry in $XDG_DATA_HOME/applications"
  grep -qxF "Exec=$(readlink -f "$wisplet") %u" "$entry" || fail "entry: $(cat "$entry")"
  grep -qxF 'MimeType=x-scheme-handler/wisplet;' "$entry" || fail "entry: $(cat "$entry")"
  [ "$(xdg-mime query default x-scheme-handler/wisplet)" = wisplet.desktop ] ||
    fail "default handler: $(xdg-mime query default x-scheme-handler/wisplet); $(cat "$XDG_CONFIG_HOME/mimeapps.list" 2>&1)"

  # A link the program ignores (a segment after the UUID) brings up nothing.
  open_link "wisplet://skin/$link_uuid/more" || fail "xdg-open: $(cat "$work/open.out"; cat "$work/lk.err")"
  sleep 1
  ! settings_window_shown || fail "an ignored link showed the settings window"

  # A skin that is not installed: the UUID in capitals after two slashes, a query. The window comes up;
  # nothing is saved (there was no settings.json, and there is none now).
  open_link "wisplet://skin//${link_uuid^^}?from=web" || fail "xdg-open: $(cat "$work/open.out")"
  wait_for 50 settings_window_shown || fail "the link did not bring up the settings window"
  [ ! -e "$cfg/settings.json" ] || fail "settings.json was written: $(cat "$cfg/settings.json")"

  # Each opener's process handed its link over and ended; one instance, one set of windows.
  kill -0 "$(program_pid lk)" 2>/dev/null || fail "the first instance is gone"
  [ "$(role_windows settings | wc -w)" = 1 ] || fail "a second settings window came up"
  [ "$(role_windows overlay | wc -w)" -le 1 ] || fail "a link made more overlays"
}

# The program takes the scheme over only as a first instance that has come up: a start-up that fails (no
# display, a damaged settings.json) and a second launch that hands over leave the user's handler and
# entries alone, and so does a first instance whose mimeapps.list already names it.
t_wisplet_link_handler_only_once_started() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home handler
  local apps=$XDG_DATA_HOME/applications list=$XDG_CONFIG_HOME/mimeapps.list
  local entry=$apps/wisplet.desktop cfg=$XDG_CONFIG_HOME/com.wisplet.desktop rc kind
  mkdir -p "$apps" "$cfg"
  printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true %%u\nMimeType=x-scheme-handler/wisplet;\n' \
    >"$apps/other.desktop"
  local others='[Default Applications]
x-scheme-handler/wisplet=other.desktop'
  echo "$others" >"$list"
  for kind in no-display bad-settings; do
    rc=0
    case $kind in
      no-display) session "$work/$kind.err" env -u DISPLAY timeout 30 "$wisplet" --autostart || rc=$? ;;
      bad-settings)
        echo '{' >"$cfg/settings.json"
        session "$work/$kind.err" timeout 30 "$wisplet" --autostart || rc=$?
        rm "$cfg/settings.json"
        ;;
    esac
    [ "$rc" = 1 ] || fail "$kind: exit status $rc: $(cat "$work/$kind.err")"
    [ ! -e "$entry" ] || fail "$kind: the program wrote its desktop entry"
    [ "$(cat "$list")" = "$others" ] || fail "$kind: mimeapps.list: $(cat "$list")"
  done

  start_program first --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/first.err")"
  wait_for 50 grep -qx 'x-scheme-handler/wisplet=wisplet.desktop' "$list" || fail "mimeapps.list: $(cat "$list")"
  [ "$(xdg-mime query default x-scheme-handler/wisplet)" = wisplet.desktop ] || fail "xdg-mime names another handler"
  desktop-file-validate "$entry" || fail "the entry does not validate: $(cat "$entry")"

  echo "$others" >"$list"
  rm "$entry"
  rc=0
  session "$work/again.err" timeout 20 "$wisplet" || rc=$?
  [ "$rc" = 0 ] || fail "second launch ended with $rc: $(cat "$work/again.err")"
  sleep 1
  [ ! -e "$entry" ] && [ "$(cat "$list")" = "$others" ] || fail "the second launch took the scheme over"
  stop_all

  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  printf '# as the user wrote it\n[Default Applications]\nx-scheme-handler/wisplet=wisplet.desktop\n' >"$list"
  touch -d '2001-01-01' "$list"
  local kept
  kept=$(stat -c '%Y %s' "$list")
  start_program later --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/later.err")"
  wait_for 50 test -f "$entry" || fail "no desktop entry"
  sleep 1
  [ "$(stat -c '%Y %s' "$list")" = "$kept" ] || fail "mimeapps.list was rewritten: $(cat "$list")"
}

t_wisplet_presentation_watcher() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  matchbox-window-manager -use_titlebar no >"$work/wm.log" 2>&1 &
  pids+=($!)
  wait_for 50 xprop -root _NET_SUPPORTING_WM_CHECK || fail "the window manager did not come up"
  fresh_home presentation
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  printf '{"present_auto": true}' >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  export WSP_SHELL_TRACE=1
  start_program pw --autostart
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/pw.err")"
  require_overlays
  wait_for 100 grep -q '^wsp-trace: listen overlay wsp:spotlight ' "$work/pw.err" || fail "the overlay page does not listen"

  # Two other programs' windows: one with LibreOffice Impress's window class, one with another.
  local impress other
  xmessage -name impress impress >/dev/null 2>&1 &
  pids+=($!)
  xmessage -name other other >/dev/null 2>&1 &
  pids+=($!)
  wait_for 50 xdotool search --classname '^impress$' || fail "no impress window"
  wait_for 50 xdotool search --classname '^other$' || fail "no other window"
  impress=$(xdotool search --classname '^impress$' | head -1)
  other=$(xdotool search --classname '^other$' | head -1)
  xdotool set_window --class libreoffice-impress "$impress"
  # spotlight_sent VALUE: how often "wsp:spotlight" VALUE reached the overlay page.
  spotlight_sent() { grep -c "^wsp-trace: deliver overlay wsp:spotlight $1\$" "$work/pw.err"; }
  spotlight_sent_more() { [ "$(spotlight_sent "$1")" -gt "$2" ]; }

  xdotool windowactivate "$other"
  sleep 2.5
  [ "$(spotlight_sent true)" = 0 ] || fail "the spotlight came on for another program"
  local t0 offs
  t0=$(date +%s%N)
  xdotool windowactivate "$impress"
  wait_for 50 spotlight_sent_more true 0 || fail "the spotlight did not come on for the presentation program"
  echo "    spotlight on $((($(date +%s%N) - t0) / 1000000)) ms after the presentation program came to the front"
  offs=$(spotlight_sent false)
  t0=$(date +%s%N)
  xdotool windowactivate "$other"
  wait_for 50 spotlight_sent_more false "$offs" || fail "the automatic spotlight did not go off"
  echo "    and off $((($(date +%s%N) - t0) / 1000000)) ms after it left"
  # Automatic: nothing of it is saved.
  [ "$(cat "$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json")" = '{"present_auto": true}' ] ||
    fail "settings.json changed: $(cat "$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json")"
}
