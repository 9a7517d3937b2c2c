#!/usr/bin/env bash
# The single-instance socket under hostile local processes, as users see it: how long a real second
# launch of wisplet takes (from its start to its end; it hands over and ends) while other processes
# drip bytes into the socket or hold connections open, and, past a lowered file limit (prlimit), under a
# flood of connections: the CPU of the running wisplet (whole process and its main thread) during the
# flood and after it, whether a settings save (alt+super+x) still lands, and whether the launches work.
# Peers are tests/e2e/socket_peers.js, each connection opened again as soon as the program closes it.
# Measures; asserts nothing.
# Usage: WSP_BUILD_DIR=build bench/handover.sh   (or: cmake --build build --target bench-handover)
#   WSP_BENCH_LAUNCHES  second launches per case (5)
#   WSP_BENCH_SECONDS   length of one CPU measurement (5)
#   WSP_BENCH_FLOOD     connections of the flood (3000)
set -u
build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
name_of_script=handover
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
wisplet=$build/wisplet
peers=$here/../tests/e2e/socket_peers.js
launches=${WSP_BENCH_LAUNCHES:-5}
secs=${WSP_BENCH_SECONDS:-5}
flood=${WSP_BENCH_FLOOD:-3000}
hz=$(getconf CLK_TCK)

for tool in Xvfb xdotool xdpyinfo dbus-run-session node prlimit; do
  command -v "$tool" >/dev/null || { echo "$name_of_script: needs $tool"; exit 1; }
done
start_display

# run_wisplet NAME: wisplet --autostart in a fresh home under its own session bus; its pid in $prog.
run_wisplet() {
  fresh_home "home-$1"
  dbus-run-session -- sh -c 'echo $$ >"$0.pid"; exec "$@" 2>"$0.err"' "$work/$1" "$wisplet" --autostart \
    >"$work/$1.out" 2>>"$work/bus.log" &
  sessions+=($!)
  for _ in $(seq 100); do [ -s "$work/$1.pid" ] && break; sleep 0.05; done
  prog=$(cat "$work/$1.pid")
  sock=$XDG_RUNTIME_DIR/com.wisplet.desktop/instance.sock
  for _ in $(seq 300); do [ -S "$sock" ] && break; sleep 0.1; done
  sleep 3 # past start-up
  kill -0 "$prog" 2>/dev/null || { echo "$name_of_script: wisplet did not stay up: $(tail -3 "$work/$1.err")"; exit 1; }
}

# peers NAME KIND COUNT [SECONDS]: socket_peers.js in the background, until it says it is up (or
# SECONDS, 20, went by).
peer_pids=()
peers() {
  node "$peers" "$sock" "$2" "$3" >"$work/$1.peers" 2>&1 &
  peer_pids+=($!)
  pids+=($!)
  for _ in $(seq $((${4:-20} * 10))); do grep -q '^up' "$work/$1.peers" && return; sleep 0.1; done
  echo "  ($1: not every peer got in within ${4:-20} s)"
}
stop_peers() {
  local p
  for p in "${peer_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  peer_pids=()
}

# second_launches: "median max failed" of $launches second launches, in ms.
second_launches() {
  local i t0 rc times=() failed=0
  for ((i = 0; i < launches; i++)); do
    t0=$(date +%s%N)
    rc=0
    timeout 30 "$wisplet" >/dev/null 2>>"$work/launches.err" || rc=$?
    times+=($((($(date +%s%N) - t0) / 1000000)))
    [ "$rc" = 0 ] || failed=$((failed + 1))
    sleep 0.2
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v f="$failed" '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[NR], f }'
}

# cpu SECONDS: "process main" CPU of $prog in % of one core over that time.
ticks() { awk '{ sub(/^.*\) /, ""); split($0, f, " "); print f[12] + f[13] }' "$1"; }
cpu() {
  local p0 m0 t0 p1 m1 t1
  p0=$(ticks "/proc/$prog/stat") m0=$(ticks "/proc/$prog/task/$prog/stat") t0=$(date +%s%N)
  sleep "$1"
  p1=$(ticks "/proc/$prog/stat") m1=$(ticks "/proc/$prog/task/$prog/stat") t1=$(date +%s%N)
  awk -v a="$((p1 - p0))" -v b="$((m1 - m0))" -v s="$((t1 - t0))" -v hz="$hz" \
    'BEGIN { printf "%.1f %.1f\n", a / hz * 1e11 / s, b / hz * 1e11 / s }'
}

row() { printf "  %-34s %s\n" "$1" "$2"; }
launch_row() {
  local median max failed
  read -r median max failed < <(second_launches)
  row "$1" "second launch: median $median ms, max $max ms, $failed of $launches failed"
}

echo "wisplet: $wisplet"
echo "second launches (start to end of the launching process):"
run_wisplet held
launch_row "no other peers"
for i in 1 2 3 4 5 6 7 8; do peers "drip$i" drip 1; done
launch_row "8 processes dripping a byte a second"
peers hold hold "$flood"
launch_row "the same and $flood silent connections"
read -r whole main < <(cpu "$secs")
row "with those peers" "cpu: process $whole %, main thread $main %"
stop_peers
read -r whole main < <(cpu "$secs")
row "after the peers ended" "cpu: process $whole %, main thread $main %"
launch_row "after the peers ended"
stop_sessions

echo "flood of $flood connections, file limit lowered to 8 more than the descriptors open:"
run_wisplet flood
open_fds=$(ls "/proc/$prog/fd" | wc -l)
prlimit --pid "$prog" --nofile=$((open_fds + 8)):
row "descriptors open before" "$open_fds (limit $((open_fds + 8)))"
read -r whole main < <(cpu "$secs")
row "at rest" "cpu: process $whole %, main thread $main %"
peers flood hold "$flood" 3
read -r whole main < <(cpu "$secs")
row "during the flood" "cpu: process $whole %, main thread $main %"
settings=$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json
xdotool key alt+super+x
saved=no
for _ in $(seq 50); do grep -q '"enabled":false' "$settings" 2>/dev/null && { saved=yes; break; }; sleep 0.1; done
row "a settings save during the flood" "$saved"
xdotool key alt+super+x # effects on again, as at rest
launch_row "during the flood"
stop_peers
sleep 5 # past the first drawing of the settings window that the launches brought up
read -r whole main < <(cpu "$secs")
row "after the flood" "cpu: process $whole %, main thread $main %"
launch_row "after the flood"
row "'Too many open files' lines" "$(grep -c 'Too many open files' "$work/flood.err")"
row "lines about the socket" "$(grep -c "later launch" "$work/flood.err")"
