# Global shortcuts in the real program: pausing and resuming, the pack cycle, a held combination, the
# editor recording a combination in the settings window while nothing fires, the settings window losing
# the focus, the tray items' hints, and a combination another program holds.

sc_file() { cat "$XDG_CONFIG_HOME/com.wisplet.desktop/$1" 2>/dev/null; }
# saved KEY VALUE: settings.json holds "KEY":VALUE.
saved() { sc_file settings.json | grep -q "\"$1\":$2[,}]"; }
# The shortcuts object of the last snapshot the settings page received.
last_shortcuts() {
  grep '^wsp-trace: deliver settings wsp:state ' "$work/$1.err" | tail -1 | sed 's/^wsp-trace: deliver settings wsp:state //' |
    grep -o '"shortcuts":{"bindings":{[^}]*},"defaults":{[^}]*},"errors":{[^}]*}'
}
# accent_near PNG X Y: the accent colour lies within 4 pixels of X on row Y (a button's border).
accent_near() { convert "$1" -crop "9x1+$(($2 - 4))+$3" -depth 8 txt:- | grep -q '#FF8C00'; }
# key_button_edge PNG X Y: at X on row Y the panel's card gives way to a key button's face.
key_button_edge() {
  local px
  px=$(convert "$1" -crop "9x1+$(($2 - 4))+$3" -depth 8 txt:-)
  grep -q '^0,0: .*#F6F6F7' <<<"$px" && grep -q '^8,0: .*#FFFFFF' <<<"$px"
}
# keep_shot NAME: a screenshot of the settings window at $x $y $w $h, also in $WSP_E2E_SHOTS when set.
keep_shot() {
  import -window root "$work/$1-screen.png"
  convert "$work/$1-screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$work/$1.png"
  [ -z "${WSP_E2E_SHOTS:-}" ] || cp "$work/$1.png" "$WSP_E2E_SHOTS/"
}
# Setup has sent its first snapshot: the shortcuts are registered by then.
wait_setup() {
  wait_for 150 grep -q '^wsp-trace: deliver settings wsp:state ' "$work/$1.err" || fail "no first snapshot: $(tail -3 "$work/$1.err")"
}

# How often the overlay of program NAME has been switched on or off so far.
overlay_switches() { grep -c '^wsp-trace: deliver overlay wsp:enabled ' "$work/$1.err"; }
# switched_since N NAME: the overlay has been switched more than N times.
switched_since() { [ "$(overlay_switches "$2")" -gt "$1" ]; }

t_shortcuts_pause_resume_and_cycle() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home keys-program
  export WSP_SHELL_TRACE=1
  start_program kp --autostart
  wait_setup kp
  [ -z "$(sc_file settings.json)" ] || fail "settings.json written at start-up"
  xdotool key alt+super+x
  wait_for 30 saved enabled false || fail "alt+super+x did not pause: $(sc_file settings.json)"
  xdotool key alt+super+x
  wait_for 30 saved enabled true || fail "alt+super+x did not resume: $(sc_file settings.json)"
  xdotool key alt+super+c
  wait_for 30 saved pack '"orange"' || fail "alt+super+c did not cycle to orange: $(sc_file settings.json)"
  xdotool key super+alt+c
  wait_for 30 saved pack '"poop"' || fail "the next cycle did not give poop: $(sc_file settings.json)"
  # Held past the keyboard's repeat delay, a combination fires once: one more switch of the overlay.
  # Counted once the cycle's own switch has reached the overlay: settings.json is saved before it is sent.
  wait_for 30 grep -q '^wsp-trace: deliver overlay wsp:pack "poop"' "$work/kp.err" || fail "the cycle did not reach the overlay"
  local switched
  switched=$(overlay_switches kp)
  xdotool keydown alt+super+x
  sleep 1.5
  xdotool keyup x super alt
  wait_for 30 saved enabled false || fail "holding alt+super+x did not pause"
  wait_for 30 switched_since "$switched" kp || fail "holding alt+super+x did not reach the overlay"
  sleep 0.5
  [ "$(overlay_switches kp)" = $((switched + 1)) ] ||
    fail "holding alt+super+x switched $(($(overlay_switches kp) - switched)) times"
  [ -z "$(sc_file shortcuts.json)" ] || fail "shortcuts.json written without a save"
}

t_shortcuts_editor_records_in_the_page() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home keys-editor
  # A saved set that is no valid set: the defaults, the notice, and the panel opens by itself.
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  printf '{}' >"$XDG_CONFIG_HOME/com.wisplet.desktop/shortcuts.json"
  "$probe" click-target 0 0 200 100 >"$work/other.out" &
  pids+=($!)
  wait_for 50 grep -q '^target mapped' "$work/other.out" || fail "no other window"
  local other
  other=$(awk '/^target mapped/{print $3}' "$work/other.out")
  export WSP_SHELL_TRACE=1
  start_program ke
  wait_setup ke
  last_shortcuts ke | grep -q '"errors":{"config":"保存的快捷键配置无效，已使用默认配置"}' || fail "no config notice: $(last_shortcuts ke)"
  local id x y w h
  id=$(role_windows settings)
  wait_for 50 is_viewable "$id" || fail "the settings window is not shown"
  read -r x y w h <<<"$(geometry "$id")"
  xdotool windowfocus --sync "$id"
  sleep 0.3
  # The page's end: the open panel's rows sit at fixed places above it. cycle's key button is in the
  # first row; a click before the scroll has settled would land on what was there before.
  local kx=$((x + 300)) ky=$((y + h - 511))
  wait_for 30 eval 'xdotool key End; sleep 0.3; import -window root "$work/scrolled.png"; key_button_edge "$work/scrolled.png" $((x + 238)) "$ky"' ||
    fail "cycle's key button is not where the page's end puts it (see $work/scrolled.png)"
  # Recording shows as its accent border.
  xdotool mousemove "$kx" "$ky" click 1
  wait_for 30 eval 'import -window root "$work/recording.png"; accent_near "$work/recording.png" $((x + 238)) "$ky"' ||
    fail "cycle's key button is not recording (see $work/recording.png)"

  # Nothing is registered while recording: the combination reaches the page, which names its action.
  xdotool key alt+super+x
  sleep 0.8
  keep_shot editor-duplicate
  [ -z "$(sc_file settings.json)" ] || fail "alt+super+x toggled while recording: $(sc_file settings.json)"
  # A free combination is saved as the page recorded it, and takes effect at once.
  xdotool key alt+super+k
  wait_for 30 grep -q '"cycle": "Alt+Super+KeyK"' "$XDG_CONFIG_HOME/com.wisplet.desktop/shortcuts.json" ||
    fail "shortcuts.json: $(sc_file shortcuts.json)"
  [ "$(sc_file shortcuts.json)" = '{
  "cycle": "Alt+Super+KeyK",
  "hide_real": "Alt+Super+KeyH",
  "precision": "Alt+Super+KeyF",
  "sel_hi": "Alt+Super+KeyD",
  "spotlight": "Alt+Super+KeyS",
  "toggle_enabled": "Alt+Super+KeyX"
}' ] || fail "shortcuts.json is not the pretty set: $(sc_file shortcuts.json)"
  [ ! -e "$XDG_CONFIG_HOME/com.wisplet.desktop/shortcuts.tmp" ] || fail "shortcuts.tmp left behind"
  wait_for 30 eval 'last_shortcuts ke | grep -q "\"errors\":{}"' || fail "the notice stayed: $(last_shortcuts ke)"
  [ -z "$(sc_file settings.json)" ] || fail "alt+super+k did something while recording"
  sleep 0.5
  keep_shot editor-saved
  xdotool key alt+super+k
  wait_for 30 saved pack '"orange"' || fail "the new combination does not cycle: $(sc_file settings.json)"
  xdotool key alt+super+c
  sleep 0.5
  saved pack '"orange"' || fail "the old combination still cycles"

  # Recording again, then another window takes the focus: the recording ends and the keys work again.
  xdotool mousemove "$kx" "$ky" click 1
  wait_for 30 eval 'import -window root "$work/recording-again.png"; accent_near "$work/recording-again.png" $((x + 238)) "$ky"' ||
    fail "cycle's key button is not recording again (see $work/recording-again.png)"
  xdotool key alt+super+x
  sleep 0.5
  saved enabled true || fail "alt+super+x toggled while recording"
  xdotool windowfocus --sync "$other"
  sleep 0.5
  xdotool key alt+super+x
  wait_for 30 saved enabled false || fail "the shortcuts did not come back when the settings window lost the focus"
}

# The tray items carry their combinations in the desktop's key names, as a tray host reads them.
t_shortcuts_tray_hints() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home keys-tray
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  printf '{"cycle":"Alt+Super+KeyC","hide_real":"Alt+Super+KeyH","precision":"","sel_hi":"Ctrl+Shift+Digit1","spotlight":"F5","toggle_enabled":"Alt+Super+KeyX"}' \
    >"$XDG_CONFIG_HOME/com.wisplet.desktop/shortcuts.json"
  export WSP_SHELL_TRACE=1
  start_program kh --autostart
  wait_setup kh
  local labels
  labels=$(tray_labels kh com_wisplet_desktop_main | grep -E '^(暂停特效|划词高亮|隐藏真实光标|精准模式|演示模式)( |$)')
  [ "$labels" = "暂停特效    Alt+Super+X
划词高亮    Ctrl+Shift+1
隐藏真实光标    Alt+Super+H
精准模式
演示模式    F5" ] || fail "the tray items read: $(tray_labels kh com_wisplet_desktop_main)"
}

t_shortcuts_held_by_another_program() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home keys-taken
  # Alt+Super on X's key code 53, the key of KeyX.
  "$probe" grab-key 53 >"$work/grabber.out" &
  pids+=($!)
  wait_for 50 grep -q '^grabbed 53$' "$work/grabber.out" || fail "the other program holds no grab"
  export WSP_SHELL_TRACE=1
  start_program kt
  wait_setup kt
  last_shortcuts kt | grep -q '"errors":{"toggle_enabled":"该组合键无法使用，请换一个"}' ||
    fail "no notice for the taken combination: $(last_shortcuts kt)"
  xdotool key alt+super+x
  wait_for 30 grep -q '^grab press 53$' "$work/grabber.out" || fail "the other program did not get its key"
  [ -z "$(sc_file settings.json)" ] || fail "alt+super+x paused although another program holds it"
  xdotool key alt+super+c
  wait_for 30 saved pack '"orange"' || fail "the other shortcuts do not work: $(sc_file settings.json)"
  local id x y w h
  id=$(role_windows settings)
  read -r x y w h <<<"$(geometry "$id")"
  xdotool windowfocus --sync "$id"
  xdotool key End
  sleep 0.8
  keep_shot editor-taken
}
