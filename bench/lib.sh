# Shared by bench/run.sh and bench/shots.sh (sourced, not run): a virtual display of its own, the
# program started in fresh homes under session buses of their own, the wait for its first drawn cursor,
# and cleaning up after all of it.
# The sourcing script sets $build (absolute) and $name_of_script (for messages) first.

probe=${WSP_PROBE:-$build/tests/e2e/wsp_shell_probe}
# Compiled shaders are kept between runs, as on a user's machine after the first start.
shader_cache=${WSP_BENCH_SHADER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/wisplet-bench-shaders}
mkdir -p "$shader_cache"
# How long a launch may take to draw its first cursor: generous, since a loaded machine takes many
# seconds where an idle one takes one.
drawn_timeout_s=${WSP_BENCH_DRAWN_TIMEOUT:-60}
work=$(mktemp -d "/tmp/wsp-$name_of_script-XXXXXX")
pids=() sessions=()

descendants() {
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$c"
    descendants "$c"
  done
}
# stop_sessions: the programs and their session buses (with whatever those activated).
stop_sessions() {
  local p rest=()
  for p in "${sessions[@]}"; do rest+=($(descendants "$p")); done
  for p in "${rest[@]}" "${sessions[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${sessions[@]}"; do wait "$p" 2>/dev/null; done
  sessions=()
}
cleanup() {
  local i
  stop_sessions
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# start_display: Xvfb 1280x800 on the first free display from :160; exports DISPLAY, sets $xvfb.
start_display() {
  local n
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
  [ -n "${DISPLAY:-}" ] || { echo "$name_of_script: no free display"; exit 1; }
  unset DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1 GTK_A11Y=none
}

# fresh_home NAME: a home with every XDG folder inside it, exported.
fresh_home() {
  export HOME=$work/$1
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$HOME/run
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
}

# watch_drawn NAME X Y: starts watching the screen around (X, Y) for the first drawn pixels (into
# $work/NAME.drawn); returns once the watch has begun. The watcher's pid in $watcher.
watch_drawn() {
  "$probe" first-drawn "$2" "$3" 40 $((drawn_timeout_s * 1000)) >"$work/$1.drawn" &
  watcher=$!
  for _ in $(seq 100); do grep -q watching "$work/$1.drawn" && break; sleep 0.02; done
}

# await_drawn NAME X Y PAUSE: nudges the pointer by a pixel (as a hand on the mouse does) every PAUSE s
# until the watch ends. Sets $drawn_at (ms since the epoch) and returns 0 once a cursor was drawn; says
# so and returns 1 when none was drawn in time.
await_drawn() {
  local k=0
  while kill -0 "$watcher" 2>/dev/null; do
    xdotool mousemove $(($2 + k % 2)) "$3"
    k=$((k + 1))
    sleep "$4"
  done
  wait "$watcher" 2>/dev/null
  drawn_at=$(awk '/^drawn /{print $2}' "$work/$1.drawn")
  [ -n "$drawn_at" ] && return 0
  echo "  $1: no cursor drawn within $drawn_timeout_s s of the launch"
  return 1
}
