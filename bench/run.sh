#!/usr/bin/env bash
# Benchmarks of the real shell on a virtual display (Xvfb 1280x800 with xcompmgr): events per second
# native -> page, one command's round trip, CPU of every process involved over 10 s with the pointer at
# rest and moving, resident and proportional memory with one display. Measures; asserts nothing.
# Usage: WSP_BUILD_DIR=build bench/run.sh   (or: cmake --build build --target bench)
set -u
build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
probe=$build/tests/e2e/wsp_shell_probe
wisplet=$build/wisplet
secs=${WSP_BENCH_SECONDS:-10}

for tool in Xvfb xcompmgr xdotool xdpyinfo dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "bench: needs $tool"; exit 1; }
done
work=$(mktemp -d /tmp/wsp-bench-XXXXXX)
pids=() sessions=()
descendants() {
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$c"
    descendants "$c"
  done
}
# Programs and their session buses (with whatever those activated) first, then the X servers.
cleanup() {
  local i p rest=()
  for p in "${sessions[@]}"; do rest+=($(descendants "$p")); done
  for p in "${rest[@]}" "${sessions[@]}"; do kill "$p" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 160 199); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  if kill -0 "$xvfb" 2>/dev/null && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=":$n"
    pids+=("$xvfb")
    break
  fi
done
[ -n "${DISPLAY:-}" ] || { echo "bench: no free display"; exit 1; }
xcompmgr -n >/dev/null 2>&1 &
comp=$!
pids+=("$comp")

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state XDG_RUNTIME_DIR=$work/home/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1 GTK_A11Y=none
hz=$(getconf CLK_TCK)

# ticks PID...: user+system clock ticks of the processes, threads included.
ticks() {
  local p t=0
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    t=$((t + $(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$p/stat")))
  done
  echo "$t"
}
children() { cat /proc/"$1"/task/*/children 2>/dev/null; }
named_child() {
  local c
  for c in $(children "$1"); do
    grep -q "$2" "/proc/$c/cmdline" 2>/dev/null && echo "$c"
  done
}
# cpu_table PROGRAM_PID MOVE: CPU % of one core per process over $secs seconds.
cpu_table() {
  local prog=$1 move=$2 web net
  web=$(named_child "$prog" WebKitWebProcess | tr '\n' ' ')
  net=$(named_child "$prog" WebKitNetworkProcess | tr '\n' ' ')
  local names=(program web network Xvfb compositor) sets=("$prog" "$web" "$net" "$xvfb" "$comp")
  local before=() after=() i
  for i in "${!sets[@]}"; do before[i]=$(ticks ${sets[i]}); done
  local mover=
  if [ "$move" = moving ]; then
    # One xdotool process walks the pointer around a circle at about 125 Hz for the whole window.
    local steps=$((secs * 125)) args=() k x y
    for ((k = 0; k < steps; k++)); do
      x=$(awk -v k="$k" 'BEGIN{printf "%d", 640 + 300 * cos(k / 40)}')
      y=$(awk -v k="$k" 'BEGIN{printf "%d", 400 + 250 * sin(k / 40)}')
      args+=(mousemove "$x" "$y" sleep 0.008)
    done 2>/dev/null
    xdotool "${args[@]}" &
    mover=$!
  fi
  sleep "$secs"
  [ -n "$mover" ] && { kill "$mover" 2>/dev/null; wait "$mover" 2>/dev/null; }
  for i in "${!sets[@]}"; do after[i]=$(ticks ${sets[i]}); done
  local line="  pointer $move:"
  for i in "${!sets[@]}"; do
    line+=$(awk -v n="${names[i]}" -v d=$((after[i] - before[i])) -v hz="$hz" -v s="$secs" \
      'BEGIN{printf "  %s %.1f%%", n, 100 * d / hz / s}')
  done
  echo "$line"
}
# memory PROGRAM_PID: RSS and PSS of the program with its web and network processes.
memory() {
  local p rss=0 pss=0 parts=""
  for p in "$1" $(children "$1"); do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    local r s name
    r=$(awk '/^Rss:/{print $2}' "/proc/$p/smaps_rollup")
    s=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup")
    name=$(basename "$(tr '\0' '\n' <"/proc/$p/cmdline" | head -1)")
    parts+=" $name $((r / 1024))/$((s / 1024))"
    rss=$((rss + r))
    pss=$((pss + s))
  done
  echo "  memory (RSS/PSS MiB):$parts; all: RSS $((rss / 1024)) MiB, PSS $((pss / 1024)) MiB"
}
# start NAME COMMAND...: under its own session bus; pid of COMMAND itself in $started.
start() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  dbus-run-session -- sh -c 'echo $$ >"$0.pid"; exec "$@" 2>"$0.err"' "$work/$name" "$@" <"$work/$name.in" \
    >"$work/$name.out" 2>>"$work/bus.log" &
  sessions+=($!)
  exec 7>"$work/$name.in"
  for _ in $(seq 100); do [ -s "$work/$name.pid" ] && break; sleep 0.1; done
  started=$(cat "$work/$name.pid")
}
wait_line() { for _ in $(seq 300); do grep -qE "$2" "$work/$1.out" && return 0; sleep 0.1; done; return 1; }

echo "== bus and commands (probe: the real shell, overlay page of the fixtures)"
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

echo "== CPU over $secs s, % of one core (probe following the pointer at 125 Hz, as the pointer thread will)"
echo "follow" >&7
wait_line probe '^following' || exit 1
xdotool mousemove 640 400
sleep 2
cpu_table "$started" "at rest"
cpu_table "$started" moving
memory "$started"
echo "quit" >&7
exec 7>&-
sleep 1

echo "== wisplet (settings window shown, one overlay with the saved pack, its own pointer thread)"
start wisplet "$wisplet"
for _ in $(seq 100); do [ -n "$(named_child "$started" WebKitWebProcess)" ] && break; sleep 0.1; done
sleep 3
cpu_table "$started" "at rest"
cpu_table "$started" moving
memory "$started"
