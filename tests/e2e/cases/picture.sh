# What the overlay puts on screen, read back from the X server: nothing of earlier frames stays.

# picture_start NAME SETTINGS [still]: a composited display with a plain window over its left half, the
# pointer at 900,400, a shot of the screen before the program ($work/NAME-before.png), then the
# program started with SETTINGS and nudged as a hand on the mouse would until it draws its cursor
# (with "still", left alone). pic_screen=WxH and pic_at="X Y", set for the call, change the display's
# size and the pointer's place.
picture_start() {
  local name=$1 px py
  read -r px py <<<"${pic_at:-900 400}"
  start_x Xvfb -screen 0 "${pic_screen:-1280x800}x24"
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home "$name"
  export MESA_SHADER_CACHE_DIR=$build/e2e-shader-cache
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  echo "$2" >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  "$probe" click-target 0 0 640 800 >"$work/$name-target.out" &
  pids+=($!)
  wait_for 50 grep -q '^target mapped' "$work/$name-target.out" || fail "no backdrop window"
  xdotool mousemove "$px" "$py"
  sleep 0.3
  import -window root "$work/$name-before.png"
  "$probe" first-drawn "$px" "$py" 40 30000 >"$work/$name-drawn.out" &
  local watcher=$! k=0
  wait_for 50 grep -q watching "$work/$name-drawn.out" || fail "the screen watcher did not start"
  start_program "$name" --autostart
  while kill -0 "$watcher" 2>/dev/null; do
    [ "${3:-}" = still ] || xdotool mousemove $((px + k % 2)) "$py"
    k=$((k + 1))
    sleep 0.05
  done
  grep -q '^drawn ' "$work/$name-drawn.out" || fail "no cursor was drawn: $(cat "$work/$name.err")"
}

# more_than N COUNT: COUNT (as compare prints it, 1.2e+06 for large ones) is more than N.
more_than() { awk -v n="$1" -v c="$2" 'BEGIN { exit !(c + 0 > n) }'; }

# shot_away NAME SHOT X Y: a shot of the screen now ($work/SHOT.png); prints how many pixels of it differ
# from NAME's shot before the program farther than 110 pixels from X,Y.
shot_away() {
  local f
  import -window root "$work/$2.png"
  for f in "$1-before" "$2"; do
    convert "$work/$f.png" -fill black -draw "circle $3,$4 $(($3 + 110)),$4" "$work/$f-away.png"
  done
  compare -metric AE -fuzz 2% "$work/$1-before-away.png" "$work/$2-away.png" null: 2>&1
}

# only_cursor NAME SHOT X Y WHAT: the screen differs from NAME's shot before the program only near X,Y,
# and there the cursor is drawn.
only_cursor() {
  local away near
  away=$(shot_away "$1" "$2" "$3" "$4")
  [ "$away" = 0 ] || fail "$5: $away pixels drawn away from the pointer (see $work/$2.png)"
  near=$(compare -metric AE -fuzz 2% "$work/$1-before.png" "$work/$2.png" null: 2>&1)
  more_than 100 "$near" || fail "$5: no cursor drawn at the pointer (see $work/$2.png)"
}

# The drawn cursor circles over a window and the bare root and parks; away from where it parks the
# screen is what it was before the program started.
t_wisplet_leaves_no_trails() {
  picture_start trails '{"pack": "brand"}'
  # Twice round a circle across the window's edge at about 125 Hz, then to the parking place.
  xdotool $(awk 'BEGIN { for (k = 0; k <= 500; k++) printf "mousemove %d %d sleep 0.008 ", 640 + 300 * cos(k / 40), 400 + 250 * sin(k / 40) }')
  xdotool $(awk 'BEGIN { for (k = 1; k <= 30; k++) printf "mousemove %d %d sleep 0.008 ", 940 - 740 * k / 30, 400 - 200 * k / 30 }')
  sleep 1.5
  only_cursor trails trails-after 200 200 "after circling"
}

# While the pointer moves, the overlay window moves the drawn cursor for its page: then too nothing is
# drawn away from the pointer, and near it the cursor looks as the page draws it at rest.
t_wisplet_carried_cursor_is_the_cursor_at_rest() {
  export WSP_SHELL_TRACE=1
  picture_start carry '{"pack": "plain"}'
  local k
  for k in 0 1; do
    xdotool mousemove $((300 + k)) 300
    sleep 1
    import -window root -crop 120x120+240+240 +repage "$work/carry-rest-$k.png"
  done
  xdotool $(awk 'BEGIN { for (k = 0; k <= 250; k++) printf "mousemove %d %d sleep 0.008 ", 640 + 300 * cos(k / 40), 400 + 250 * sin(k / 40) }')
  # To and fro by a pixel, so that the pointer never rests while the shot is taken.
  xdotool $(awk 'BEGIN { printf "mousemove 300 300 sleep 0.008 "; for (k = 1; k <= 150; k++) printf "mousemove %d 300 sleep 0.008 ", 300 + k % 2 }') &
  local jiggle=$!
  sleep 0.6
  local away
  away=$(shot_away carry carry-moving 300 300)
  wait "$jiggle"
  [ "$away" = 0 ] || fail "$away pixels drawn away from the moving pointer (see $work/carry-moving.png)"
  grep -aq '^wsp-trace: carried ' "$work/carry.err" || fail "the window carried no cursor"
  convert "$work/carry-moving.png" -crop 120x120+240+240 +repage "$work/carry-moving-near.png"
  local d0 d1
  d0=$(compare -metric AE -fuzz 3% "$work/carry-rest-0.png" "$work/carry-moving-near.png" null: 2>&1)
  d1=$(compare -metric AE -fuzz 3% "$work/carry-rest-1.png" "$work/carry-moving-near.png" null: 2>&1)
  echo "   differing from the cursor at rest: $d0 / $d1 pixels"
  more_than 20 "$d0" && more_than 20 "$d1" &&
    fail "the carried cursor is not the cursor at rest ($d0 / $d1 pixels differ; see $work/carry-moving-near.png)"
  sleep 1
  only_cursor carry carry-after 300 300 "taken back at rest"
  unset WSP_SHELL_TRACE
}

# A pointer that never moves after the start still gets its drawn cursor, where it rests.
t_wisplet_cursor_drawn_before_any_move() {
  picture_start still '{"pack": "gun"}' still
  sleep 0.5
  only_cursor still still-after 900 400 "at start"
}

# Changes of the whole picture at once leave nothing of the one before: the full-screen spotlight
# going off, a switch of pack, the body fading out for precision and back, and the overlay mapped
# again when the compositing manager comes back.
t_wisplet_whole_picture_changes() {
  picture_start changes '{"pack": "brand", "spotlight": true}'
  sleep 1.5
  import -window root "$work/changes-spot.png"
  local dim
  dim=$(compare -metric AE -fuzz 10% "$work/changes-before.png" "$work/changes-spot.png" null: 2>&1)
  more_than 500000 "$dim" || fail "the spotlight does not dim the screen ($dim pixels changed)"
  xdotool key alt+super+s
  sleep 1.5
  only_cursor changes changes-spot-off 900 400 "the spotlight off"
  xdotool key alt+super+c
  sleep 1.5
  only_cursor changes changes-next-pack 900 400 "the next pack"
  xdotool key alt+super+f
  sleep 1.5
  local away
  away=$(shot_away changes changes-precise 900 400)
  [ "$away" = 0 ] || fail "precision: $away pixels drawn away from the pointer (see $work/changes-precise.png)"
  xdotool key alt+super+f
  sleep 1.5
  only_cursor changes changes-imprecise 900 400 "precision off"
  # The compositing manager goes away (the overlay is taken down) and comes back.
  kill "$compositor"
  wait "$compositor" 2>/dev/null
  sleep 1
  start_compositor "$DISP"
  sleep 1.5
  only_cursor changes changes-recomposited 900 400 "mapped again"
}

# box_changed NAME SHOT X Y: how many pixels of the 20 x 20 box at X,Y differ in SHOT from NAME's shot
# before the program.
box_changed() {
  convert "$work/$1-before.png" -crop "20x20+$3+$4" +repage "$work/box-a.png"
  convert "$work/$2.png" -crop "20x20+$3+$4" +repage "$work/box-b.png"
  compare -metric AE -fuzz 5% "$work/box-a.png" "$work/box-b.png" null: 2>&1
}

# spot_at NAME SHOT X Y: in SHOT the hole is clear up and left of the drawn cursor at X,Y (where
# nothing of the cursor is drawn) and the screen is dimmed 160 pixels to its right (or left) and
# below (or above) it.
spot_at() {
  local clear far fx fy
  clear=$(box_changed "$1" "$2" $(($3 - 50)) $(($4 - 50)))
  [ "$clear" = 0 ] || fail "$2: the hole at $3,$4 is not clear ($clear pixels dimmed, see $work/$2.png)"
  fx=$(($3 + 160)) fy=$(($4 + 160))
  [ "$fx" -lt 1260 ] || fx=$(($3 - 180))
  [ "$fy" -lt 780 ] || fy=$(($4 - 180))
  far=$(box_changed "$1" "$2" "$fx" "$fy")
  [ "$far" = 400 ] || fail "$2: not dimmed at $fx,$fy away from the hole at $3,$4 (see $work/$2.png)"
}

# dimmed_at NAME SHOT X Y: where the drawn cursor was, nothing of its hole stays.
dimmed_at() {
  local d
  d=$(box_changed "$1" "$2" $(($3 - 50)) $(($4 - 50)))
  [ "$d" = 400 ] || fail "$2: an old hole stays at $3,$4 ($((400 - d)) pixels not dimmed, see $work/$2.png)"
}

# The spotlight over the bare root: its hole at the drawn cursor, the rest dimmed, and after a jump and
# a walk nothing of the hole left where the cursor was; also while the window carries the cursor.
t_wisplet_spotlight_follows_the_cursor() {
  export WSP_SHELL_TRACE=1
  picture_start spot '{"pack": "brand", "spotlight": true}'
  sleep 1
  import -window root "$work/spot-start.png"
  spot_at spot spot-start 900 400
  xdotool mousemove 1180 700
  sleep 0.8
  import -window root "$work/spot-jumped.png"
  spot_at spot spot-jumped 1180 700
  dimmed_at spot spot-jumped 900 400
  xdotool $(awk 'BEGIN { for (k = 1; k <= 40; k++) printf "mousemove %d %d sleep 0.008 ", 1180 - 420 * k / 40, 700 - 520 * k / 40 }')
  sleep 0.8
  import -window root "$work/spot-walked.png"
  spot_at spot spot-walked 760 180
  dimmed_at spot spot-walked 1180 700
  dimmed_at spot spot-walked 900 400
  # On to 400,500, where the pointer keeps moving by a pixel while the shot is taken.
  xdotool $(awk 'BEGIN { for (k = 1; k <= 30; k++) printf "mousemove %d %d sleep 0.008 ", 760 - 360 * k / 30, 180 + 320 * k / 30;
    for (k = 1; k <= 150; k++) printf "mousemove %d 500 sleep 0.008 ", 400 + k % 2 }') &
  local jiggle=$!
  sleep 0.8
  import -window root "$work/spot-carried.png"
  wait "$jiggle"
  grep -aq '^wsp-trace: carried ' "$work/spot.err" || fail "the window carried no cursor"
  spot_at spot spot-carried 400 500
  dimmed_at spot spot-carried 760 180
  unset WSP_SHELL_TRACE
}

# On a display 7,680 px wide (one 8K monitor) the spotlight's hole and the focus dot stay with the
# drawn cursor past 7,168 px, which a place in 16 bits could not pass.
t_wisplet_aids_follow_on_a_very_wide_display() {
  pic_screen=7680x600 pic_at="7500 300" picture_start wide '{"pack": "gun", "spotlight": true}'
  xdotool mousemove 7500 300
  sleep 1.5
  import -window root "$work/wide-rest.png"
  spot_at wide wide-rest 7500 300
  dimmed_at wide wide-rest 7167 300
  [ "$(pixel_at wide-rest 7500 300)" = 192,57,43 ] || fail "no focus dot at the pointer: $(pixel_at wide-rest 7500 300) (see $work/wide-rest.png)"
}

# pixel_at SHOT X Y: the colour of one pixel of SHOT, as "r,g,b".
pixel_at() { convert "$work/$1.png" -format '%[fx:int(255*p{'"$2,$3"'}.r)],%[fx:int(255*p{'"$2,$3"'}.g)],%[fx:int(255*p{'"$2,$3"'}.b)]' info:; }

# At rest the focus dot shows at the pointer in the pack's colour and pulses, drawn by the overlay
# window while the page draws nothing; moved on, nothing of it stays where it was.
t_wisplet_focus_dot_pulses_at_rest() {
  export WSP_SHELL_TRACE=1
  picture_start dot '{"pack": "gun"}'
  xdotool mousemove 1000 300
  sleep 1.2
  local frames
  frames=$(grep -ac '^wsp-trace: frames ' "$work/dot.err")
  import -window root "$work/dot-a.png"
  sleep 0.4
  import -window root "$work/dot-b.png"
  sleep 1.2
  [ "$(pixel_at dot-a 1000 300)" = 192,57,43 ] || fail "no focus dot at the pointer: $(pixel_at dot-a 1000 300) (see $work/dot-a.png)"
  local pulse
  pulse=$(compare -metric AE -fuzz 2% "$work/dot-a.png" "$work/dot-b.png" null: 2>&1)
  more_than 20 "$pulse" || fail "the focus dot does not pulse ($pulse pixels changed, see $work/dot-a.png, dot-b.png)"
  [ "$(grep -ac '^wsp-trace: frames ' "$work/dot.err")" = "$frames" ] || fail "the page drew frames at rest"
  grep -aq '^wsp-trace: aids ' "$work/dot.err" || fail "the window did not draw the pulse"
  xdotool mousemove 1100 500
  sleep 1.2
  import -window root "$work/dot-moved.png"
  [ "$(pixel_at dot-moved 1100 500)" = 192,57,43 ] || fail "no focus dot at the pointer after the move"
  local old
  old=$(box_changed dot dot-moved 990 290)
  [ "$old" = 0 ] || fail "$old pixels of the focus dot stay where it was (see $work/dot-moved.png)"
  unset WSP_SHELL_TRACE
}
