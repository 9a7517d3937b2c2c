#!/usr/bin/env bash
# Benchmarks of the real program as users see it, on a virtual display (Xvfb 1280x800 with xcompmgr -n).
# First the event bus through the probe (events per second native -> page, one command's round trip).
# Then wisplet started the way the login item starts it (--autostart: no settings window), once per
# case, with the drawn cursor shown: CPU of every process involved over $secs s, at rest (measured from
# well after the idle time, and after start-up's one update check) and with the pointer circling at 125 Hz; the same per thread of wisplet and
# of its web process; launch to the first drawn cursor; memory of each process. Prints one table.
# Beside the CPU, the frames the overlay took a second (after a "c" those in which the window moved the
# cursor it carries, after a "+" its own redraws of the focus dot and halo): a cost that fell because
# frames were dropped is no saving. Measures; asserts
# nothing.
# Usage: WSP_BUILD_DIR=build bench/run.sh   (or: cmake --build build --target bench)
#   WSP_BENCH_SECONDS   length of one CPU measurement (10)
#   WSP_BENCH_LAUNCHES  timed launches for the first-cursor figure (5)
#   WSP_BENCH_CASES     only these cases, by name (e.g. "brand-rest plain-circling")
#   WSP_BENCH_ENV       extra environment for wisplet, as NAME=VALUE words (for experiments)
#   WSP_PROBE           the probe to use (for measuring an older build whose probe cannot watch the screen)
#   WSP_BENCH_DRAWN_TIMEOUT  seconds a launch may take to draw its first cursor (60); a case whose launch
#                       drew none is not measured, and the table says so
set -u
build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
name_of_script=bench
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
wisplet=$build/wisplet
secs=${WSP_BENCH_SECONDS:-10}
launches=${WSP_BENCH_LAUNCHES:-5}
after_start_ms=8000 # when measuring starts, at the earliest, after a launch

for tool in Xvfb xcompmgr xdotool xdpyinfo dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "bench: needs $tool"; exit 1; }
done
start_display
xcompmgr -n >/dev/null 2>&1 &
comp=$!
pids+=("$comp")
hz=$(getconf CLK_TCK)

children() { cat /proc/"$1"/task/*/children 2>/dev/null; }
named_child() {
  local c
  for c in $(children "$1"); do
    grep -q "$2" "/proc/$c/cmdline" 2>/dev/null && echo "$c"
  done
}
# thread_ticks ROLE PID...: one line "ROLE THREAD TICKS" per thread (user + system clock ticks; threads
# of one pool, such as llvmpipe-0 and llvmpipe-1, count as one) and "ROLE all TICKS" per process (which
# keeps the ticks of threads that have ended).
thread_ticks() {
  local role=$1 p files=()
  shift
  for p in "$@"; do files+=(/proc/"$p"/stat /proc/"$p"/task/*/stat); done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v role="$role" '{
    comm = $0; sub(/^[^(]*\(/, "", comm); sub(/\) .*$/, "", comm); gsub(/ /, "_", comm)
    sub(/-?[0-9]+$/, "-*", comm)
    rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " ")
    print role, (FILENAME ~ /task/ ? comm : "all"), f[12] + f[13]
  }' "${files[@]}" 2>/dev/null
}
# snapshot PROGRAM_PID: the time (ns) and the ticks of every process involved and of their threads.
snapshot() {
  local prog=$1
  echo "time - $(date +%s%N)"
  thread_ticks wisplet "$prog"
  thread_ticks web $(named_child "$prog" WebKitWebProcess)
  thread_ticks network $(named_child "$prog" WebKitNetworkProcess)
  thread_ticks Xvfb "$xvfb"
  thread_ticks xcompmgr "$comp"
}
# cpu_of BEFORE AFTER: "ROLE THREAD PERCENT" (% of one core) for every thread that ran and per process.
cpu_of() {
  awk -v hz="$hz" '
    $1 == "time" { if (NR == FNR) t0 = $3; else t1 = $3; next }
    NR == FNR { before[$1 " " $2] += $3; next }
    { after[$1 " " $2] += $3 }
    END {
      s = (t1 - t0) / 1e9
      for (k in after) {
        d = after[k] - before[k]
        if (d > 0 || k ~ / all$/) printf "%s %.1f\n", k, 100 * d / hz / s
      }
    }' "$1" "$2"
}

# Pointer paths, one xdotool process each: a circle at about 125 Hz for $secs s, and a short move onto
# the display that ends at its centre.
circle_args=$(awk -v n=$((secs * 125)) 'BEGIN {
  for (k = 0; k < n; k++) printf "mousemove %d %d sleep 0.008 ", 640 + 300 * cos(k / 40), 400 + 250 * sin(k / 40) }')
arrive() { xdotool mousemove 560 340 sleep 0.05 mousemove 600 370 sleep 0.05 mousemove 640 400; }

# start NAME COMMAND...: under its own session bus, reading $work/NAME.in when that FIFO exists (held
# open on descriptor 7); pid of COMMAND itself in $started.
start() {
  local name=$1 in=/dev/null
  shift
  [ -p "$work/$name.in" ] && in=$work/$name.in
  rm -f "$work/$name.pid"
  dbus-run-session -- sh -c 'echo $$ >"$0.pid"; exec "$@" 2>"$0.err"' "$work/$name" "$@" <"$in" \
    >"$work/$name.out" 2>>"$work/bus.log" &
  sessions+=($!)
  [ -p "$in" ] && exec 7>"$in"
  for _ in $(seq 100); do [ -s "$work/$name.pid" ] && break; sleep 0.05; done
  started=$(cat "$work/$name.pid")
}
wait_line() { for _ in $(seq 300); do grep -qE "$2" "$work/$1.out" && return 0; sleep 0.1; done; return 1; }
now_ms() { date +%s%3N; }

# launch NAME PACK SPOTLIGHT [SHADER_CACHE]: wisplet --autostart in a fresh home with that pack saved;
# the pointer is nudged (as a hand on the mouse does) until the first drawn cursor is seen near it.
# Sets $started and $launch_ms (the time from the start to that first drawn cursor; "-" if none came,
# and then returns 1).
launch() {
  local name=$1 pack=$2 spot=$3 cache=${4:-$shader_cache} drawn=0
  fresh_home "home-$name"
  mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
  printf '{"pack":"%s","spotlight":%s,"enabled":true}\n' "$pack" "$spot" \
    >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  xdotool mousemove 640 400
  sleep 0.3
  watch_drawn "$name" 640 400
  local t0
  t0=$(now_ms)
  launched_at=$t0
  # shellcheck disable=SC2086
  start "$name" env MESA_SHADER_CACHE_DIR="$cache" WSP_SHELL_TRACE=1 ${WSP_BENCH_ENV:-} "$wisplet" --autostart
  await_drawn "$name" 640 400 0.02 || drawn=1
  launch_ms=-
  [ "$drawn" = 0 ] && launch_ms=$((drawn_at - t0))
  for _ in $(seq 100); do [ -n "$(named_child "$started" WebKitWebProcess)" ] && break; sleep 0.1; done
  return "$drawn"
}

# measure CASE PROGRAM_PID MOTION: CPU per process and thread over $secs s into $work/CASE.cpu.
measure() {
  local case=$1 prog=$2 motion=$3
  arrive
  sleep 2 # past the idle time (350 ms) and every fade
  # and past start-up's one delayed update check (5 s after setup), which a whole day at rest does not
  # repeat: its libcurl load and failing lookups would count here otherwise
  local left=$((launched_at + after_start_ms - $(now_ms)))
  [ "$left" -gt 0 ] && sleep "$(awk -v ms="$left" 'BEGIN{printf "%.3f", ms / 1000}')"
  local kind
  declare -A before
  for kind in frames aids carried; do before[$kind]=$(grep -ac "^wsp-trace: $kind " "$work/$case.err"); done
  snapshot "$prog" >"$work/$case.t0"
  local mover=
  if [ "$motion" = circling ]; then
    # shellcheck disable=SC2086
    xdotool $circle_args &
    mover=$!
  fi
  sleep "$secs"
  snapshot "$prog" >"$work/$case.t1"
  [ -n "$mover" ] && { kill "$mover" 2>/dev/null; wait "$mover" 2>/dev/null; }
  cpu_of "$work/$case.t0" "$work/$case.t1" >"$work/$case.cpu"
  # The overlay's frames a second (traced once a second while it takes frames; none taken: 0).
  # Beside them, after a "c", the frames in which the window moved the cursor it carries, and after a
  # "+", its own redraws of the focus dot and the halo alone.
  local -A rate
  for kind in frames aids carried; do
    rate[$kind]=$(grep -a "^wsp-trace: $kind " "$work/$case.err" | tail -n +$((before[$kind] + 1)) | head -n "$secs" |
      awk -v secs="$secs" '{sub("/s", "", $3); s += $3} END {printf "%.0f", s / secs}')
  done
  local fps=${rate[frames]}
  [ "${rate[carried]}" = 0 ] || fps+="c${rate[carried]}"
  [ "${rate[aids]}" = 0 ] || fps+="+${rate[aids]}"
  echo "$fps" >"$work/$case.fps"
}

# memory PROGRAM_PID: "ROLE RSS_KIB PSS_KIB" per process.
memory() {
  local role p
  for role in wisplet web network Xvfb xcompmgr; do
    case $role in
      wisplet) p=$1 ;;
      web) p=$(named_child "$1" WebKitWebProcess | head -1) ;;
      network) p=$(named_child "$1" WebKitNetworkProcess | head -1) ;;
      Xvfb) p=$xvfb ;;
      xcompmgr) p=$comp ;;
    esac
    [ -n "$p" ] && [ -r "/proc/$p/smaps_rollup" ] || continue
    awk -v r="$role" '/^Rss:/{rss=$2} /^Pss:/{pss=$2} END{print r, rss, pss}' "/proc/$p/smaps_rollup"
  done
}

echo "== bus and commands (probe: the real shell, overlay page of the fixtures)"
fresh_home probe
mkfifo "$work/probe.in"
start probe "$probe" --roundtrips 2000
wait_line probe '^report overlay roundtrip ' || { echo "bench: probe did not report"; cat "$work/probe.err"; exit 1; }
grep '^report overlay roundtrip ' "$work/probe.out" |
  sed -E 's/.*"ms":([0-9.]+).*"n":([0-9]+).*/  command round trip: \1 ms (mean of \2 sequential calls)/'
for n in 10000 100000; do
  echo "flood $n" >&7
  wait_line probe "^report overlay flood \{\"n\":$n," || { echo "bench: flood lost"; exit 1; }
  sleep 0.5
  us=$(grep '^flood received in ' "$work/probe.out" | tail -1 | awk '{print $4}')
  sent=$(grep "^flooded $n in " "$work/probe.out" | tail -1 | awk '{print $4}')
  awk -v n="$n" -v us="$us" -v sent="$sent" \
    'BEGIN{printf "  native -> page: %d events from a worker thread in %.1f ms (%.0f events/s; emit calls took %.1f ms)\n", n, us/1000, n/(us/1e6), sent/1000}'
done
echo "quit" >&7
exec 7>&-
sleep 1
stop_sessions

# Cases: name, pack, spotlight, motion, goal (% of one core, all processes).
cases=(
  "brand-rest brand false rest 15"
  "gun-rest gun false rest 10"
  "plain-rest plain false rest 1"
  "brand-circling brand false circling 50"
  "plain-circling plain false circling 30"
  "spotlight-rest brand true rest 30"
  "spotlight-circling brand true circling 100"
)
wanted() { [ -z "${WSP_BENCH_CASES:-}" ] || [[ " $WSP_BENCH_CASES " == *" $1 "* ]]; }

echo "== wisplet --autostart, one display 1280x800, xcompmgr -n, drawn cursor shown; CPU over $secs s"
# A first launch with an empty shader cache (what a first start on software GL meets), then warm ones.
cold=$work/cold-shaders
mkdir -p "$cold"
launch cold brand false "$cold"
cold_ms=$launch_ms
stop_sessions
warm_ms=()
mem_done=
for c in "${cases[@]}"; do
  read -r name pack spot motion goal <<<"$c"
  wanted "$name" || continue
  if ! launch "$name" "$pack" "$spot"; then
    # Figures taken before any cursor is drawn would measure something users never see.
    echo "$drawn_timeout_s" >"$work/$name.undrawn"
    warm_ms+=(-)
    stop_sessions
    continue
  fi
  warm_ms+=("$launch_ms")
  measure "$name" "$started" "$motion"
  if [ -z "$mem_done" ] && [ "$name" = brand-rest ]; then
    memory "$started" >"$work/memory"
    mem_done=1
  fi
  stop_sessions
done
for ((i = ${#warm_ms[@]}; i < launches; i++)); do
  launch "extra$i" brand false
  warm_ms+=("$launch_ms")
  stop_sessions
done

# ---- the table ----
label() {
  case $1 in
    brand-rest) echo "brand at rest (halo and focus-dot pulse)" ;;
    gun-rest) echo "gun at rest (focus-dot pulse only)" ;;
    plain-rest) echo "plain at rest (nothing animates)" ;;
    brand-circling) echo "brand, pointer circling at 125 Hz" ;;
    plain-circling) echo "plain, pointer circling at 125 Hz" ;;
    spotlight-rest) echo "brand with the spotlight on, at rest" ;;
    spotlight-circling) echo "brand with the spotlight on, circling" ;;
  esac
}
value() { awk -v r="$2" -v t="$3" '$1 == r && $2 == t {v = $3} END {printf "%s", v == "" ? "0.0" : v}' "$1"; }
echo
printf "%-42s %8s %8s %8s %8s %8s %8s %8s %8s\n" "case (CPU, % of one core)" all wisplet web network Xvfb xcompmgr goal frames/s
for c in "${cases[@]}"; do
  read -r name pack spot motion goal <<<"$c"
  f=$work/$name.cpu
  if [ -e "$work/$name.undrawn" ]; then
    printf "%-42s   not measured: no cursor drawn within %s s of the launch\n" "$(label "$name")" "$drawn_timeout_s"
    continue
  fi
  [ -s "$f" ] || continue
  all=$(awk '$2 == "all" {s += $3} END {printf "%.1f", s}' "$f")
  printf "%-42s %8s %8s %8s %8s %8s %8s %8s %8s\n" "$(label "$name")" "$all" \
    "$(value "$f" wisplet all)" "$(value "$f" web all)" "$(value "$f" network all)" \
    "$(value "$f" Xvfb all)" "$(value "$f" xcompmgr all)" "≤ $goal" "$(cat "$work/$name.fps")"
done
sorted=$(printf '%s\n' "${warm_ms[@]}" | grep -v '^-$' | sort -n)
undrawn=$(printf '%s\n' "${warm_ms[@]}" | grep -c '^-$')
[ "$undrawn" -gt 0 ] && undrawn_note="; $undrawn more drew no cursor within $drawn_timeout_s s" || undrawn_note=
if [ -n "$sorted" ]; then
  n=$(echo "$sorted" | wc -l)
  median=$(echo "$sorted" | sed -n "$(((n + 1) / 2))p")
  printf "%-42s %8s   (%d launches, %s to %s ms%s; with no compiled shaders yet: %s ms)   goal ≤ 1000 ms\n" \
    "launch to the first drawn cursor, ms" "$median" "$n" "$(echo "$sorted" | head -1)" \
    "$(echo "$sorted" | tail -1)" "$undrawn_note" "$cold_ms"
else
  echo "launch to the first drawn cursor: no drawn cursor seen within $drawn_timeout_s s in any launch"
fi
if [ -s "$work/memory" ]; then
  awk '{ rss[$1] = $2; pss[$1] = $3; order[NR] = $1 }
    END {
      for (i = 1; i <= NR; i++) {
        r = order[i]; line = line sprintf(" %s %d/%d", r, rss[r] / 1024, pss[r] / 1024)
        if (r != "Xvfb" && r != "xcompmgr") { prss += rss[r]; ppss += pss[r] }
        arss += rss[r]; apss += pss[r]
      }
      printf "%-42s %8d   (RSS %d; with Xvfb and xcompmgr: PSS %d, RSS %d)   goal ≤ 250 MiB\n",
        "memory, wisplet and its web processes, PSS MiB", ppss / 1024, prss / 1024, apss / 1024, arss / 1024
      printf "  per process, RSS/PSS MiB (brand at rest):%s\n", line
    }' "$work/memory"
fi
echo
echo "threads that ran, % of one core (wisplet, its web process, Xvfb)"
for c in "${cases[@]}"; do
  read -r name pack spot motion goal <<<"$c"
  f=$work/$name.cpu
  [ -s "$f" ] || continue
  for role in wisplet web Xvfb; do
    line=$(awk -v r="$role" '$1 == r && $2 != "all" && $3 >= 0.3 {print $3, $2}' "$f" | sort -rn |
      awk '{printf " %s %s", $2, $1}')
    printf "  %-20s %-8s%s\n" "$name" "$role" "${line:- (none above 0.3)}"
  done
done
