#!/usr/bin/env bash
# caretscout in a large application: a GTK window of 3,100 labels under an entry that has the focus
# (wsp_text_window), on a virtual display, with a session bus and an accessibility bus of its own. With
# nothing selected: the wall time of each poll (wsp_scout_polls, which runs caretscout's polls on the same
# code and times them) and the CPU of every process involved over $secs s; then the delay from the key
# press to caretscout's line for a selection in the entry, and for one in the window's text view, which
# does not have the focus, so that only the search finds it (in a window of 2,900 labels, where the text
# view is within the 3,000 elements that a search tests). Measures; asserts nothing.
# CPU is process time (user + system) over the interval, so other load on the machine adds none; in this
# window caretscout searches it again about every 30 s, so the interval holds one or two of those
# searches. The delays include starting xdotool.
# Usage: WSP_BUILD_DIR=build bench/scout.sh   (or: cmake --build build --target bench-scout)
#   WSP_BENCH_SECONDS  length of the CPU measurement and of the timed polls at rest (60)
#   WSP_BENCH_TRIALS   selections timed in each case (10)
#   WSP_SCOUT          the caretscout to measure (another build's, for a comparison)
#   WSP_SCOUT_POLLS    the poll timer to use (one built on another build's caretscout)
set -u
build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
name_of_script=bench-scout
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
scout=${WSP_SCOUT:-$build/binaries/caretscout}
polls=${WSP_SCOUT_POLLS:-$build/bench/wsp_scout_polls}
text_window=$build/tests/e2e/wsp_text_window
secs=${WSP_BENCH_SECONDS:-60}
trials=${WSP_BENCH_TRIALS:-10}
settle=10 # s after caretscout's first line: past the first search of the window
hz=$(getconf CLK_TCK)

for tool in Xvfb xdotool xdpyinfo dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "bench-scout: needs $tool"; exit 1; }
done
for f in "$scout" "$polls" "$text_window"; do [ -x "$f" ] || { echo "bench-scout: no $f"; exit 1; }; done
start_display
fresh_home scout

# A session bus for the window and caretscout; the accessibility bus comes with it.
dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0.addr"; echo $$ >"$0.pid"; exec sleep 3600' \
  "$work/bus" >>"$work/bus.log" 2>&1 &
sessions+=($!)
for _ in $(seq 100); do [ -s "$work/bus.pid" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus.addr")

# window LABELS: the window, its pid in $tw; its commands go to descriptor 7. A click into the entry makes
# it the active window and leaves a caret there, and no selection.
window() {
  [ -n "${tw:-}" ] && { kill "$tw"; wait "$tw" 2>/dev/null; exec 7>&-; }
  rm -f "$work/tw.in" && mkfifo "$work/tw.in"
  env -u NO_AT_BRIDGE -u GTK_A11Y "$text_window" 0 0 "$1" <"$work/tw.in" >"$work/tw.out" 2>"$work/tw.err" &
  tw=$!
  pids+=("$tw")
  exec 7>"$work/tw.in"
  for _ in $(seq 300); do grep -qx ready "$work/tw.out" && break; sleep 0.1; done
  xdotool mousemove 100 12 click 1 sleep 0.3 key End
}

# scout_start: caretscout, each of its lines stamped with the time it was read ("SECONDS LINE" into
# $work/scout.lines, read from descriptor 9); its pid in $cs.
scout_start() {
  : >"$work/scout.lines"
  "$scout" > >(while IFS= read -r l; do printf '%s %s\n' "$EPOCHREALTIME" "$l"; done >>"$work/scout.lines") &
  cs=$!
  pids+=("$cs")
  exec 9<"$work/scout.lines"
}
scout_stop() { kill "$cs" 2>/dev/null; wait "$cs" 2>/dev/null; exec 9<&-; }
# line_after REGEX T0: waits (up to 10 s) for caretscout's next line that matches; prints the ms from T0
# to it, or "-".
line_after() {
  local ts l end=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$end" ]; do
    while read -r ts l <&9; do
      [[ $l =~ $1 ]] && { awk -v a="$2" -v b="$ts" 'BEGIN{printf "%.0f\n", (b - a) * 1000}'; return 0; }
    done
    sleep 0.02
  done
  echo -
}

# ticks PID: user + system clock ticks of the process.
ticks() { awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The accessibility bus, its registry and the session bus, as "NAME PID".
bus_processes() {
  local p
  for p in $(descendants "${sessions[0]}"); do
    case "$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)" in
      *dbus-daemon*accessibility*) echo "a11y-bus $p" ;;
      *at-spi2-registryd*) echo "registry $p" ;;
      *dbus-daemon*) echo "session-bus $p" ;;
    esac
  done
}
# stats: the median, 90th percentile and largest of the numbers on standard input ("-" when none).
stats() {
  sort -n | awk '{v[NR] = $1} END {
    if (NR == 0) { print "- - -"; exit }
    printf "%s %s %s\n", v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.999)], v[NR] }'
}

echo "== caretscout, a GTK window of 3,100 labels with a focused entry, nothing selected"
window 3100
scout_start
first=$(line_after '^null$' "$EPOCHREALTIME")
sleep "$settle"
declare -A t0 t1
procs=("caretscout $cs" "window $tw")
while read -r name p; do procs+=("$name $p"); done < <(bus_processes)
for np in "${procs[@]}"; do read -r name p <<<"$np"; t0[$name]=$(ticks "$p"); done
start_ns=$(date +%s%N)
sleep "$secs"
for np in "${procs[@]}"; do read -r name p <<<"$np"; t1[$name]=$(ticks "$p"); done
span=$((($(date +%s%N) - start_ns) / 1000000))
cpu() { awk -v d=$((t1[$1] - t0[$1])) -v hz="$hz" -v ms="$span" 'BEGIN{printf "%.1f", 100 * d / hz / (ms / 1000)}'; }
both=$(awk -v a="$(cpu caretscout)" -v b="$(cpu window)" 'BEGIN{printf "%.1f", a + b}')
printf "  CPU over %s s from %s s after the first line, %% of one core: caretscout %s, window %s, both %s (goal <= 10)\n" \
  "$secs" "$settle" "$(cpu caretscout)" "$(cpu window)" "$both"
printf "    and the accessibility bus %s, its registry %s, the session bus %s\n" \
  "$(cpu a11y-bus)" "$(cpu registry)" "$(cpu session-bus)"
echo "  caretscout's first line came $first ms after its start"

echo "== delay from the key press to caretscout's line, ms ($trials trials; median, 90th percentile, largest)"
entry=()
for ((i = 0; i < trials; i++)); do
  sleep "0.$((RANDOM % 300 + 200))"
  start=$EPOCHREALTIME
  xdotool key shift+Home
  entry+=("$(line_after '^\{' "$start")")
  xdotool key End
  line_after '^null$' "$EPOCHREALTIME" >/dev/null
done
read -r med p90 top < <(printf '%s\n' "${entry[@]}" | grep -v '^-$' | stats)
printf "  a selection in the focused entry: %s, %s, %s (goal <= 300)%s\n" "$med" "$p90" "$top" \
  "$(printf '%s\n' "${entry[@]}" | grep -c '^-$' | awk '$1 > 0 {printf "; %d not seen within 10 s", $1}')"
scout_stop

window 2900
scout_start
line_after '^null$' "$EPOCHREALTIME" >/dev/null
sleep "$settle"
view=()
for ((i = 0; i < trials; i++)); do
  sleep "0.$((RANDOM % 300 + 200))"
  start=$EPOCHREALTIME
  echo select >&7
  view+=("$(line_after '^\{' "$start")")
  echo clear >&7
  line_after '^null$' "$EPOCHREALTIME" >/dev/null
done
read -r med p90 top < <(printf '%s\n' "${view[@]}" | grep -v '^-$' | stats)
printf "  a selection in the text view without the focus (2,900 labels): %s, %s, %s (goal <= 300)%s\n" \
  "$med" "$p90" "$top" \
  "$(printf '%s\n' "${view[@]}" | grep -c '^-$' | awk '$1 > 0 {printf "; %d not seen within 10 s", $1}')"
scout_stop

echo "== wall time of caretscout's polls in the window of 3,100 labels, ms"
window 3100
"$polls" $((settle + secs)) >"$work/polls.out" 2>/dev/null
first=$(awk 'NR == 1 {print $2}' "$work/polls.out")
# The search that follows the first contact, and the polls at rest after it.
read -r med p90 top < <(awk -v s="$settle" 'NR > 1 {t += $2 + 150; if (t / 1000 < s) print $2}' "$work/polls.out" | stats)
printf "  first poll (the first contact with the window): %s\n" "$first"
at=$(awk -v top="$top" 'NR > 1 && $2 == top {print NR; exit}' "$work/polls.out")
printf "  the next %s s (its first search): median %s, 90th percentile %s, largest %s (poll %s)\n" "$settle" "$med" "$p90" \
  "$top" "$at"
read -r med p90 top < <(awk -v s="$settle" 'NR > 1 {t += $2 + 150; if (t / 1000 >= s) print $2}' "$work/polls.out" | stats)
printf "  the %s s after that, at rest: median %s, 90th percentile %s, largest %s (goal <= 150)\n" "$secs" "$med" "$p90" "$top"
