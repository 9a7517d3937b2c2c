# What the overlay puts on screen, read back from the X server: nothing of earlier frames stays.

# The drawn cursor circles over a window and the bare root and parks; away from where it parks the
# screen is what it was before the program started.
t_wisplet_leaves_no_trails() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home trails
  export MESA_SHADER_CACHE_DIR=$build/e2e-shader-cache
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  echo '{"pack": "brand"}' >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  "$probe" click-target 0 0 640 800 >"$work/trails-target.out" &
  pids+=($!)
  wait_for 50 grep -q '^target mapped' "$work/trails-target.out" || fail "no backdrop window"
  xdotool mousemove 900 400
  sleep 0.3
  import -window root "$work/trails-before.png"
  "$probe" first-drawn 900 400 40 30000 >"$work/trails-drawn.out" &
  local watcher=$!
  wait_for 50 grep -q watching "$work/trails-drawn.out" || fail "the screen watcher did not start"
  start_program trails --autostart
  # Nudged as a hand on the mouse would, until the page draws its cursor.
  local k=0
  while kill -0 "$watcher" 2>/dev/null; do
    xdotool mousemove $((900 + k % 2)) 400
    k=$((k + 1))
    sleep 0.05
  done
  grep -q '^drawn ' "$work/trails-drawn.out" || fail "no cursor was drawn: $(cat "$work/trails.err")"
  # Twice round a circle across the window's edge at about 125 Hz, then to the parking place.
  xdotool $(awk 'BEGIN { for (k = 0; k <= 500; k++) printf "mousemove %d %d sleep 0.008 ", 640 + 300 * cos(k / 40), 400 + 250 * sin(k / 40) }')
  xdotool $(awk 'BEGIN { for (k = 1; k <= 30; k++) printf "mousemove %d %d sleep 0.008 ", 940 - 740 * k / 30, 400 - 200 * k / 30 }')
  sleep 1.5
  import -window root "$work/trails-after.png"
  local f
  for f in before after; do
    convert "$work/trails-$f.png" -fill black -draw "circle 200,200 310,200" "$work/trails-$f-away.png"
  done
  local away near
  away=$(compare -metric AE -fuzz 2% "$work/trails-before-away.png" "$work/trails-after-away.png" null: 2>&1)
  near=$(compare -metric AE -fuzz 2% "$work/trails-before.png" "$work/trails-after.png" null: 2>&1)
  [ "$away" = 0 ] || fail "$away pixels drawn away from the parked pointer (see $work/trails-after.png)"
  [ "${near%%.*}" -gt 100 ] || fail "no cursor drawn where the pointer parked (see $work/trails-after.png)"
}
