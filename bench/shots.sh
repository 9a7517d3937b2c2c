#!/usr/bin/env bash
# Screenshots of the real program for comparing two builds by eye and by pixel difference: every
# built-in pack at rest, moving, clicking, with a selection box and with the spotlight, over a
# backdrop of a plain window and the bare root, on a virtual display with xcompmgr.
# Usage: WSP_BUILD_DIR=build bench/shots.sh take OUT [still] [bare]
#          still: the system asks for reduced motion, so nothing loops and the pictures at rest, with the
#          spotlight and with a selection box can be compared pixel for pixel
#          bare: no compositing manager (transparent pixels show black; stale ones show all the same)
#        bench/shots.sh compare BEFORE AFTER OUT   (a difference count per picture; side by side in OUT)
set -u

compare_dirs() {
  local a=$1 b=$2 out=$3 f name ae
  mkdir -p "$out"
  for f in "$a"/*.png; do
    name=$(basename "$f" .png)
    [ -f "$b/$name.png" ] || { echo "  $name: missing in $b"; continue; }
    ae=$(compare -metric AE "$f" "$b/$name.png" "$out/$name-diff.png" 2>&1)
    fuzz=$(compare -metric AE -fuzz 3% "$f" "$b/$name.png" null: 2>&1)
    printf "  %-22s pixels differing: %8s (by more than 3%%: %s)\n" "$name" "$ae" "$fuzz"
    convert "$f" "$b/$name.png" "$out/$name-diff.png" +append "$out/$name-side.png"
  done
}

if [ "${1:-}" = compare ]; then
  compare_dirs "$2" "$3" "$4"
  exit 0
fi
[ "${1:-}" = take ] && [ -n "${2:-}" ] || { echo "usage: $0 take OUT [still] [bare] | compare BEFORE AFTER OUT"; exit 2; }
out=$(mkdir -p "$2" && cd "$2" && pwd)
still= bare=
for word in "${@:3}"; do
  case $word in
    still) still=1 ;;
    bare) bare=1 ;;
    *) echo "shots: unknown word $word"; exit 2 ;;
  esac
done
build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
name_of_script=shots
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
start_display
if [ -z "$bare" ]; then
  xcompmgr -n >/dev/null 2>&1 &
  pids+=($!)
fi
# The backdrop: a plain window over the left half, the root's pattern on the right.
"$probe" click-target 0 0 640 800 >/dev/null &
pids+=($!)
export MESA_SHADER_CACHE_DIR=$shader_cache

# The program with stand-ins for its helpers beside it: the selection locator reports nothing, so a
# drag gets the guessed box.
mkdir -p "$work/app/binaries"
cp "$build/wisplet" "$work/app/wisplet"
printf '#!/bin/sh\nexec sleep 100000\n' >"$work/app/binaries/caretscout"
chmod +x "$work/app/binaries/caretscout"

# launch NAME PACK SPOTLIGHT: wisplet --autostart in a fresh home; returns once a cursor is drawn (or the
# wait for one gave up, which it says).
launch() {
  local name=$1 pack=$2 spot=$3
  fresh_home "$name"
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop" "$XDG_CONFIG_HOME/gtk-3.0"
  printf '{"pack":"%s","spotlight":%s,"sel_hi":true,"enabled":true}\n' "$pack" "$spot" \
    >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  [ -n "$still" ] && printf '[Settings]\ngtk-enable-animations=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  xdotool mousemove 900 600
  watch_drawn "$name" 900 600
  dbus-run-session -- "$work/app/wisplet" --autostart >/dev/null 2>"$work/$name.err" &
  sessions+=($!)
  await_drawn "$name" 900 600 0.05
  sleep 1
}
shot() { import -window root -crop "$2" +repage "$out/$1.png"; }
walk() { # walk X0 Y0 X1 Y1 STEPS: the pointer along a line, 8 ms a step
  awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" -v n="$5" 'BEGIN {
    for (i = 1; i <= n; i++) printf "mousemove %d %d sleep 0.008 ", a + (c - a) * i / n, b + (d - b) * i / n }'
}

for pack in brand orange poop gun zen plain; do
  launch "$pack" "$pack" false
  # At rest on the plain window and on the root, past the idle time.
  xdotool $(walk 900 600 620 400 30)
  sleep 1.5
  shot "$pack-rest" 240x240+500+280
  # Moving: a shot in the middle of a quick sweep.
  xdotool $(walk 620 400 1000 300 60) &
  sweep=$!
  sleep 0.3
  shot "$pack-moving" 640x400+480+150
  wait "$sweep"
  # Clicking: right after a move, before the pointer counts as idle.
  xdotool $(walk 1000 300 900 420 12) click 1
  sleep 0.15
  shot "$pack-click" 360x360+720+240
  # A drag along a line: the guessed selection box.
  xdotool mousemove 200 500 mousedown 1 $(walk 200 500 420 506 30) mouseup 1
  sleep 0.8
  xdotool $(walk 420 506 460 650 10)
  sleep 0.6
  shot "$pack-selection" 400x260+120+400
  stop_sessions
  launch "$pack-spot" "$pack" true
  xdotool $(walk 900 600 640 400 30)
  sleep 1.5
  import -window root -resize 50% "$out/$pack-spotlight.png"
  stop_sessions
  echo "  $pack done"
done
echo "shots in $out"
