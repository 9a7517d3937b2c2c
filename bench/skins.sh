#!/usr/bin/env bash
# Benchmark of a first sync of many skins, as a user who has just linked this computer sees it: wisplet
# started with its settings window shown and the drawn cursor on a virtual display (Xvfb 1280x800 with
# xcompmgr -n), a skins service on the loopback interface (tests/e2e/skins_service.js) listing N skins
# that are not stored yet. For each N: the time from the first list request to the last skin stored
# (its receipt) and to the settings page's first snapshot that lists all N; the peak resident memory
# (VmHWM) of wisplet and of its web processes, 5 s after that snapshot; how many snapshots the settings
# page was sent and their bytes. Measures; asserts nothing.
# Usage: WSP_BUILD_DIR=build bench/skins.sh   (or: cmake --build build --target bench-skins)
#   WSP_BENCH_SKINS    the counts to measure ("100 500 2000")
#   WSP_BENCH_TIMEOUT  seconds one count may take before it is given up (900)
set -u
build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
name_of_script=bench-skins
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
service=$here/../tests/e2e/skins_service.js
wisplet=$build/wisplet
counts=${WSP_BENCH_SKINS:-100 500 2000}
timeout_s=${WSP_BENCH_TIMEOUT:-900}

for tool in Xvfb xcompmgr xdotool xdpyinfo dbus-run-session node convert; do
  command -v "$tool" >/dev/null || { echo "$name_of_script: needs $tool"; exit 1; }
done
start_display
xcompmgr -n >/dev/null 2>&1 &
pids+=($!)
now_ms() { date +%s%3N; }

# One skin's picture, shared by all of them: a 128x128 PNG as the bundles carry it.
convert -size 128x128 xc:orange -fill white -draw 'circle 40,40 40,10' png:- | base64 -w0 >"$work/layer.b64"

# serve N DIR: DIR/list.json listing N skins (revision 1, never acknowledged) and DIR/get/<uuid> each bundle.
serve() {
  mkdir -p "$2/get"
  node - "$1" "$2" "$work/layer.b64" <<'EOF'
const fs = require('fs');
const crypto = require('crypto');
const [n, dir, layer] = [Number(process.argv[2]), process.argv[3], fs.readFileSync(process.argv[4], 'utf8').trim()];
const list = [];
for (let i = 1; i <= n; i++) {
  const hex = i.toString(16).padStart(12, '0');
  const id = `${hex.slice(4)}-0000-4000-8000-${hex}`;
  const body = JSON.stringify({
    skin: { formatVersion: 1, name: `Skin ${i}`, cursor: { hotspot: [4, 4], layers: [{ asset: 'assets/a.png' }] } },
    images: { 'assets/a.png': layer },
  });
  fs.writeFileSync(`${dir}/get/${id}`, body);
  list.push({ id, revision: 1, digest: crypto.createHash('sha256').update(body).digest('hex'), received: 0 });
}
fs.writeFileSync(`${dir}/list.json`, JSON.stringify(list));
EOF
}

# The settings page's snapshots, one line each as the program's trace shows them delivered:
# "<ms since the epoch> <skins listed> <bytes>".
states_of() {
  awk '/^wsp-trace: deliver settings wsp:state / {
    line = $0; n = gsub(/\["skin-/, "", line)
    cmd = "date +%s%3N"; cmd | getline t; close(cmd)
    print t, n, length($0); fflush()
  }'
}

# peak_kib PID...: the sum of the processes' VmHWM.
peak_kib() {
  local p s=0 v
  for p in "$@"; do
    v=$(awk '/^VmHWM:/{print $2}' "/proc/$p/status" 2>/dev/null)
    s=$((s + ${v:-0}))
  done
  echo "$s"
}
web_processes() {
  local c
  for c in $(descendants "$1"); do
    grep -qE 'WebKit(Web|Network)Process' "/proc/$c/cmdline" 2>/dev/null && echo "$c"
  done
}

results=()
for n in $counts; do
  fresh_home "home-$n"
  cfg=$XDG_CONFIG_HOME/com.wisplet.desktop
  svc=$work/svc-$n
  serve "$n" "$svc"
  node "$service" "$svc" 2>"$work/svc-$n.err" &
  svc_pid=$!
  pids+=("$svc_pid")
  for _ in $(seq 50); do [ -s "$svc/port" ] && break; sleep 0.1; done
  mkdir -p "$cfg"
  printf '{"server":"x","token":"t"}' >"$cfg/skin-agent.json"
  xdotool mousemove 640 400
  rm -f "$work/run-$n.pid"
  # The program under its own session bus, its trace filtered down to the settings page's snapshots.
  (
    export WSP_SHELL_TRACE=1 WISPLET_SKINS_SERVICE="http://127.0.0.1:$(cat "$svc/port")"
    dbus-run-session -- sh -c 'echo $$ >"$0.pid"; exec "$1"' "$work/run-$n" "$wisplet" 2>&1 >/dev/null |
      states_of >"$work/run-$n.states"
  ) &
  sessions+=($!)
  for _ in $(seq 100); do [ -s "$work/run-$n.pid" ] && break; sleep 0.05; done
  prog=$(cat "$work/run-$n.pid")
  start=$(now_ms)
  done_at=
  while [ $(($(now_ms) - start)) -lt $((timeout_s * 1000)) ]; do
    if awk -v n="$n" '$2 == n {found = 1} END {exit !found}' "$work/run-$n.states" 2>/dev/null; then
      done_at=1
      break
    fi
    # While it runs, the pointer moves over the display now and then, so that the drawn cursor shows.
    xdotool mousemove $((600 + RANDOM % 80)) $((380 + RANDOM % 40))
    sleep 0.2
  done
  # The page draws the whole list after that snapshot: its memory counts too.
  [ -n "$done_at" ] && sleep 5
  peak=$(peak_kib "$prog" $(web_processes "$prog"))
  stop_sessions
  kill "$svc_pid" 2>/dev/null
  wait "$svc_pid" 2>/dev/null
  log=$svc/requests.log
  first=$(grep -m1 '"path":"/skins/v1/list"' "$log" | sed -E 's/.*"at":([0-9]+).*/\1/')
  stored_at=$(grep '"path":"/skins/v1/received"' "$log" | head -n "$n" | tail -1 | sed -E 's/.*"at":([0-9]+).*/\1/')
  stored=$(grep -c '"path":"/skins/v1/received"' "$log")
  listed_at=$(awk -v n="$n" '$2 == n {print $1; exit}' "$work/run-$n.states")
  snapshots=$(wc -l <"$work/run-$n.states")
  bytes=$(awk '{s += $3} END {print s + 0}' "$work/run-$n.states")
  if [ -n "$done_at" ] && [ "$stored" -ge "$n" ]; then
    results+=("$(awk -v n="$n" -v f="$first" -v s="$stored_at" -v l="$listed_at" -v p="$peak" -v k="$snapshots" -v b="$bytes" \
      'BEGIN {printf "%6d %10.1f %10.1f %10.1f %10d %10d %10.1f", n, (s - f) / 1000, (l - f) / 1000, n / ((s - f) / 1000), p / 1024, k, b / 1048576}')")
  else
    results+=("$(printf '%6d   not done within %s s: %s skins stored, the last snapshot listed %s' "$n" "$timeout_s" "$stored" \
      "$(tail -1 "$work/run-$n.states" | awk '{print $2 + 0}')")")
  fi
done

echo "== first sync of N skins from a loopback service; wisplet with its settings window shown, Xvfb 1280x800"
printf "%6s %10s %10s %10s %10s %10s %10s\n" N "stored, s" "listed, s" "skins/s" "peak MiB" snapshots "state MiB"
printf '%s\n' "${results[@]}"
echo "(stored: first list request to the last skin's receipt; listed: to the settings page's first"
echo " snapshot that lists all N; peak: VmHWM of wisplet and its web processes summed, 5 s after that;"
echo " snapshots and state: the \"wsp:state\" events delivered to the settings page and their bytes)"
