# Updating in place: an install made by `cmake --install`, a release of the next version signed by the
# real minisign and served on loopback, the offer accepted at the dialog, and the program started again
# in the same process as the new version; then the start-up check of the new version says nothing.

release_server=$build/tests/e2e/wsp_release_server
next_program=$build/tests/e2e/next/wisplet

# listing DIR: every file below DIR with its kind, mode, size and link target.
listing() { (cd "$1" && find . -printf '%p %y %m %s %l\n' | sort); }

# trace_state_version FILE: the version of the last "wsp:state" the settings page got.
trace_state_version() { grep 'deliver settings wsp:state ' "$1" | tail -1 | grep -oE '"version":"[^"]*"'; }

t_wisplet_update_installs_and_restarts() {
  for f in "$release_server" "$next_program"; do [ -x "$f" ] || fail "missing $f"; done
  # This build's version and the next release's (tests/e2e/CMakeLists.txt).
  local now next
  now=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  next=${now%.*}.$((${now##*.} + 1))
  command -v minisign >/dev/null || fail "no minisign"
  local prefix=$work/prefix releases=$work/releases
  # A prefix the desktop reads: the install links nothing into the machine's own folders.
  XDG_DATA_DIRS=$prefix/share cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    fail "cmake --install: $(cat "$work/install.log")"
  [ "$(readlink "$prefix/current")" = versions/$now ] || fail "current -> $(readlink "$prefix/current")"
  [ "$(readlink -f "$prefix/bin/wisplet")" = "$prefix/versions/$now/wisplet" ] ||
    fail "the launcher leads to $(readlink -f "$prefix/bin/wisplet")"
  [ -x "$prefix/versions/$now/binaries/caretscout" ] && [ -x "$prefix/versions/$now/binaries/pointerveil" ] ||
    fail "the helpers are not installed: $(listing "$prefix")"

  # The release: the installed tree with the next version's program, in a folder named after it.
  mkdir -p "$releases" "$work/stage" "$work/key"
  cp -a "$prefix/versions/$now" "$work/stage/$next"
  cp "$next_program" "$work/stage/$next/wisplet"
  tar -C "$work/stage" -czf "$releases/wisplet-$next.tar.gz" $next
  minisign -G -W -p "$work/key/pub" -s "$work/key/sec" >/dev/null
  minisign -S -s "$work/key/sec" -m "$releases/wisplet-$next.tar.gz" -t "wisplet $next" >/dev/null
  local port sig size
  "$release_server" "$releases" "$work/port" >"$work/server.log" 2>&1 &
  pids+=($!)
  wait_for 50 test -s "$work/port" || fail "the release server did not start"
  port=$(cat "$work/port")
  sig=$(awk '{printf "%s\\n", $0}' "$releases/wisplet-$next.tar.gz.minisig")
  size=$(stat -c %s "$releases/wisplet-$next.tar.gz")
  printf '{"version":"%s","packages":{"linux-%s":{"url":"http://127.0.0.1:%s/wisplet-%s.tar.gz","size":%s,"signature":"%s"}}}' \
    "$next" "$(uname -m)" "$port" "$next" "$size" "$sig" >"$releases/latest.json"
  local before
  before=$(listing "$prefix/versions/$now")

  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home update
  export WISPLET_UPDATE_ENDPOINT=http://127.0.0.1:$port/latest.json WSP_SHELL_TRACE=1
  WISPLET_UPDATE_PUBKEY=$(base64 -w0 "$work/key/pub")
  export WISPLET_UPDATE_PUBKEY
  local wisplet=$prefix/bin/wisplet t0
  t0=$(date +%s)
  start_program up --autostart
  local pid
  pid=$(program_pid up)
  wait_for 100 grep -q '^wsp-trace: deliver settings wsp:state ' "$work/up.err" || fail "no state: $(grep -v wsp-trace "$work/up.err")"
  [ "$(trace_state_version "$work/up.err")" = "\"version\":\"$now\"" ] || fail "state before: $(trace_state_version "$work/up.err")"

  # The silent start-up check offers the new version about 5 s after the start.
  wait_for 150 grep -q '^wsp-trace: dialog ' "$work/up.err" || fail "no offer: $(grep -v wsp-trace "$work/up.err")"
  [ $(($(date +%s) - t0)) -ge 4 ] || fail "the offer came before the delay"
  [ "$(grep '^wsp-trace: dialog ' "$work/up.err" | head -1)" = "wsp-trace: dialog Wisplet 有新版本 🍊 | 发现新版本 v$next,是否现在更新?" ] ||
    fail "dialog: $(grep '^wsp-trace: dialog ' "$work/up.err")"
  wait_for 50 has_role dialog || fail "no dialog window"
  local dialog
  dialog=$(role_windows dialog)
  wait_for 30 is_viewable "$dialog" || fail "the dialog is not shown"
  xprop -id "$dialog" _NET_WM_NAME | grep -qF '"Wisplet 有新版本 🍊"' || fail "title: $(xprop -id "$dialog" _NET_WM_NAME)"
  sleep 0.5
  import -window root "$work/update-offer.png"
  mkdir -p "$build/e2e-shots" && cp "$work/update-offer.png" "$build/e2e-shots/"
  xdotool windowfocus --sync "$dialog" key Return

  # Installed beside the running version, the link swapped, and the same process runs the new program.
  wait_for 150 sh -c "[ \"\$(readlink '$prefix/current')\" = versions/$next ]" ||
    fail "current -> $(readlink "$prefix/current"): $(grep -v wsp-trace "$work/up.err")"
  wait_for 100 sh -c "[ \"\$(readlink /proc/$pid/exe)\" = '$prefix/versions/$next/wisplet' ]" ||
    fail "process $pid runs $(readlink /proc/$pid/exe)"
  wait_for 150 sh -c "grep 'deliver settings wsp:state ' '$work/up.err' | tail -1 | grep -q '\"version\":\"$next\"'" ||
    fail "the restarted program reports $(trace_state_version "$work/up.err")"
  [ "$(listing "$prefix/versions/$now")" = "$before" ] || fail "the old version was changed"
  [ "$(ls -A "$prefix/versions")" = "$(printf '%s\n%s' "$now" "$next")" ] || fail "versions: $(ls -A "$prefix/versions")"
  [ "$(tr '\0' ' ' </proc/"$pid"/cmdline)" = "$prefix/bin/wisplet --autostart " ] || fail "arguments: $(tr '\0' ' ' </proc/"$pid"/cmdline)"

  # The new version's own start-up check finds nothing newer and says nothing.
  wait_for 150 count_is "$work/server.log" '^GET /latest.json 200$' 2 || fail "no second check: $(cat "$work/server.log")"
  sleep 1
  [ "$(grep -c '^wsp-trace: dialog ' "$work/up.err")" = 1 ] || fail "dialogs: $(grep '^wsp-trace: dialog ' "$work/up.err")"
  grep -q "^GET /wisplet-$next.tar.gz 200\$" "$work/server.log" || fail "server: $(cat "$work/server.log")"
}
