# The settings window and its page in the real program.

# The pointer image the server shows now: "cursor WxH visible-pixels".
pointer_image() { DISPLAY=$DISP "$probe" cursor; }
pointer_size_is() { [ "$(pointer_image | cut -d' ' -f2)" = "$1" ]; }
pointer_is_not() { [ "$(pointer_image)" != "$1" ]; }

# shown_settings_window HOME NAME: a composited display, the program started by hand as NAME with tracing
# in a fresh HOME; sets the caller's $id (the settings window, once shown) and $settings (its settings.json).
shown_settings_window() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home "$1"
  export WSP_SHELL_TRACE=1
  settings=$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json
  start_program "$2"
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/$2.err")"
  id=$(role_windows settings)
  wait_for 50 is_viewable "$id" || fail "the settings window is not shown"
}

# The settings window shows the settings page; a click on a pack card saves the pack, and the card's mark
# moves with the snapshot that follows; with the effects paused the page's own pointer wears the pack art.
t_wisplet_settings_page() {
  local settings id x y
  shown_settings_window settings-page sp
  # The overlay page never asks for the state; the settings page does once its listeners are in place.
  wait_for 100 grep -q '^wsp-trace: emit settings wsp:ui_request {}$' "$work/sp.err" ||
    fail "the settings window does not show the settings page"
  read -r x y _ < <(geometry "$id")

  # The left border of the first card in each row of packs: brand, then gun. The first frame may wait
  # for shader compiles, hence the long waits.
  border() { import -window "$id" "$work/sp.png" && pixel "$work/sp.png" 19 "$1"; }
  marked() { [ "$(border 126)" = "$1" ] && [ "$(border 212)" = "$2" ]; }
  local accent='#FF8C00' card='#F6F6F7'
  wait_for 150 marked "$accent" "$card" || fail "brand is not marked: borders $(border 126) $(border 212)"

  # A right click brings up no browser menu (Back, Forward, Stop, Reload): nothing new is mapped.
  local before
  before=$(stacking | wc -l)
  xdotool mousemove $((x + 220)) $((y + 330)) click 3
  sleep 0.8
  [ "$(stacking | wc -l)" = "$before" ] || { xdotool key Escape; fail "a right click mapped a window: a context menu"; }

  xdotool mousemove $((x + 82)) $((y + 210)) click 1
  wait_for 50 grep -q '"pack":"gun"' "$settings" || fail "settings.json: $(cat "$settings" 2>/dev/null)"
  grep -q '^wsp-trace: emit settings wsp:ui_pack "gun"$' "$work/sp.err" || fail "no wsp:ui_pack from the page"
  wait_for 50 grep -q '^wsp-trace: deliver settings wsp:state .*"preferences":{[^}]*"pack":"gun"' "$work/sp.err" ||
    fail "no snapshot with the new pack reached the page"
  wait_for 150 marked "$card" "$accent" || fail "the mark did not move to gun: borders $(border 126) $(border 212)"

  # The master switch pauses the effects, which turns the page's cursor preview on: a 38 px image of
  # the brand art, then the art of the card pointed at (the page redraws its pointer late on a busy machine).
  xdotool mousemove $((x + 400)) $((y + 28)) click 1
  wait_for 50 grep -q '"enabled":false' "$settings" || fail "the master switch did not pause the effects"
  xdotool mousemove $((x + 220)) $((y + 500))
  wait_for 150 pointer_size_is 38x38 || fail "the page pointer is not the pack art: $(pointer_image)"
  local brand
  brand=$(pointer_image)
  xdotool mousemove $((x + 220)) $((y + 125))
  # Between the cards the pointer may be the default arrow for a moment.
  other_art() { pointer_is_not "$brand" && pointer_size_is 38x38; }
  wait_for 150 other_art || fail "pointing at the orange card shows $(pointer_image), not other art of 38x38"
}

# With two displays the settings window comes up in the middle of the main one, not across both.
t_wisplet_settings_window_on_main_display() {
  start_x Xvfb -screen 0 2600x900x24
  DISPLAY=$DISP start_x Xephyr +xinerama -screen 1280x800 -screen 1280x800
  export DISPLAY=$DISP
  fresh_home settings-two-displays
  start_program two
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/two.err")"
  local id
  id=$(role_windows settings)
  wait_for 50 is_viewable "$id" || fail "the settings window is not shown"
  [ "$(geometry "$id")" = "420 30 440 740" ] || fail "settings window at $(geometry "$id"), not in the middle of the main display"
}

# The web process of the program's pages dies (here killed as the kernel's memory killer kills): the
# settings page and the overlay page load again and work as before.
t_wisplet_pages_outlive_their_web_process() {
  local settings id x y
  shown_settings_window web-process wp
  # How often each page has started: the settings page asks for the state, the overlay page announces itself.
  requests() { grep -c '^wsp-trace: emit settings wsp:ui_request {}$' "$work/wp.err"; }
  readies() { grep -c '^wsp-trace: emit overlay wsp:overlay_ready "overlay"$' "$work/wp.err"; }
  started() { [ "$(requests)" = "$1" ] && [ "$(readies)" = "$1" ]; }
  wait_for 150 started 1 || fail "the pages did not start: $(requests) requests, $(readies) announcements"

  local web
  web=$(pgrep -P "$(program_pid wp)" -f WebKitWebProcess) || fail "no web process under the program"
  kill -9 $web
  wait_for 150 started 2 || fail "the pages did not come back: $(requests) requests, $(readies) announcements"

  # The page answers clicks again: the gun card saves its pack.
  read -r x y _ < <(geometry "$id")
  xdotool mousemove $((x + 82)) $((y + 210)) click 1
  wait_for 50 grep -q '"pack":"gun"' "$settings" || fail "a card click after the reload saved nothing: $(cat "$settings" 2>/dev/null)"
}
