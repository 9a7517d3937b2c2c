# Updating in place: an install made by `cmake --install`, a release of the next version signed by the
# real minisign and served on loopback, the offer accepted at the dialog, and the program started again
# in the same process as the new version, with the environment the old one was started with; then the
# start-up check of the new version says nothing. An update whose program cannot start leaves the running
# version as it was.

release_server=$build/tests/e2e/wsp_release_server
next_program=$build/tests/e2e/next/wisplet

# listing DIR: every file below DIR with its kind, mode, size and link target.
listing() { (cd "$1" && find . -printf '%p %y %m %s %l\n' | sort); }

# trace_state_version FILE: the version of the last "wsp:state" the settings page got.
trace_state_version() { grep 'deliver settings wsp:state ' "$1" | tail -1 | grep -oE '"version":"[^"]*"'; }

# serve_next_release NAME PROGRAM: this build installed in $prefix, and on loopback the next version's
# release, signed, with PROGRAM as its program, all in the folder $u of the test NAME; sets u, now,
# next, prefix, port and before (a listing of the installed version).
serve_next_release() {
  u=$work/$1
  shift
  mkdir -p "$u"
  for f in "$release_server" "$1"; do [ -x "$f" ] || fail "missing $f"; done
  # This build's version and the next release's (tests/e2e/CMakeLists.txt).
  now=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  next=${now%.*}.$((${now##*.} + 1))
  command -v minisign >/dev/null || fail "no minisign"
  prefix=$u/prefix
  local releases=$u/releases
  # A prefix the desktop reads: the install links nothing into the machine's own folders.
  XDG_DATA_DIRS=$prefix/share cmake --install "$build" --prefix "$prefix" >"$u/install.log" ||
    fail "cmake --install: $(cat "$u/install.log")"
  [ "$(readlink "$prefix/current")" = versions/$now ] || fail "current -> $(readlink "$prefix/current")"
  [ "$(readlink -f "$prefix/bin/wisplet")" = "$prefix/versions/$now/wisplet" ] ||
    fail "the launcher leads to $(readlink -f "$prefix/bin/wisplet")"
  [ -x "$prefix/versions/$now/binaries/caretscout" ] && [ -x "$prefix/versions/$now/binaries/pointerveil" ] ||
    fail "the helpers are not installed: $(listing "$prefix")"

  # The release: the installed tree with the next version's program, in a folder named after it.
  mkdir -p "$releases" "$u/stage" "$u/key"
  cp -a "$prefix/versions/$now" "$u/stage/$next"
  cp "$1" "$u/stage/$next/wisplet"
  tar -C "$u/stage" -czf "$releases/wisplet-$next.tar.gz" $next
  minisign -G -W -p "$u/key/pub" -s "$u/key/sec" >/dev/null
  minisign -S -s "$u/key/sec" -m "$releases/wisplet-$next.tar.gz" -t "wisplet $next" >/dev/null
  local sig size
  "$release_server" "$releases" "$u/port" >"$u/server.log" 2>&1 &
  pids+=($!)
  wait_for 50 test -s "$u/port" || fail "the release server did not start"
  port=$(cat "$u/port")
  sig=$(awk '{printf "%s\\n", $0}' "$releases/wisplet-$next.tar.gz.minisig")
  size=$(stat -c %s "$releases/wisplet-$next.tar.gz")
  printf '{"version":"%s","packages":{"linux-%s":{"url":"http://127.0.0.1:%s/wisplet-%s.tar.gz","size":%s,"signature":"%s"}}}' \
    "$next" "$(uname -m)" "$port" "$next" "$size" "$sig" >"$releases/latest.json"
  before=$(listing "$prefix/versions/$now")
}

# accept_the_offer NAME [SETTINGS]: the installed program started as NAME with SETTINGS as its
# settings.json in a fresh home, its start-up offer of the next version accepted at the dialog; sets
# pid and started (the environment it was started with).
accept_the_offer() {
  start_x Xvfb -screen 0 1280x800x24
  export DISPLAY=$DISP
  start_compositor "$DISP"
  fresh_home "$1-home"
  export WISPLET_UPDATE_ENDPOINT=http://127.0.0.1:$port/latest.json WSP_SHELL_TRACE=1
  WISPLET_UPDATE_PUBKEY=$(base64 -w0 "$u/key/pub")
  export WISPLET_UPDATE_PUBKEY
  if [ -n "${2:-}" ]; then
    mkdir -p "$XDG_CONFIG_HOME/com.wisplet.desktop"
    echo "$2" >"$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json"
  fi
  local wisplet=$prefix/bin/wisplet t0
  t0=$(date +%s)
  start_program "$1" --autostart
  pid=$(program_pid "$1")
  started=$(env_of "$pid")
  wait_for 100 grep -q '^wsp-trace: deliver settings wsp:state ' "$work/$1.err" || fail "no state: $(grep -v wsp-trace "$work/$1.err")"
  [ "$(trace_state_version "$work/$1.err")" = "\"version\":\"$now\"" ] || fail "state before: $(trace_state_version "$work/$1.err")"

  # The silent start-up check offers the new version about 5 s after the start.
  wait_for 150 grep -q '^wsp-trace: dialog ' "$work/$1.err" || fail "no offer: $(grep -v wsp-trace "$work/$1.err")"
  [ $(($(date +%s) - t0)) -ge 4 ] || fail "the offer came before the delay"
  [ "$(grep '^wsp-trace: dialog ' "$work/$1.err" | head -1)" = "wsp-trace: dialog Wisplet 有新版本 🍊 | 发现新版本 v$next,是否现在更新?" ] ||
    fail "dialog: $(grep '^wsp-trace: dialog ' "$work/$1.err")"
  wait_for 50 has_role dialog || fail "no dialog window"
  local dialog
  dialog=$(role_windows dialog)
  wait_for 30 is_viewable "$dialog" || fail "the dialog is not shown"
  xprop -id "$dialog" _NET_WM_NAME | grep -qF '"Wisplet 有新版本 🍊"' || fail "title: $(xprop -id "$dialog" _NET_WM_NAME)"
  sleep 0.5
  import -window root "$work/update-offer.png"
  mkdir -p "$build/e2e-shots" && cp "$work/update-offer.png" "$build/e2e-shots/"
  xdotool windowfocus --sync "$dialog" key Return
}

t_wisplet_update_installs_and_restarts() {
  local u now next prefix port before pid started
  serve_next_release rs "$next_program"
  accept_the_offer up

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
  # The environment the user started the old version with, not what the old version set for itself.
  [ "$(env_of "$pid")" = "$started" ] || fail "the new version got another environment: $(diff <(echo "$started") <(env_of "$pid"))"

  # The new version's own start-up check finds nothing newer and says nothing.
  wait_for 150 count_is "$u/server.log" '^GET /latest.json 200$' 2 || fail "no second check: $(cat "$u/server.log")"
  sleep 1
  [ "$(grep -c '^wsp-trace: dialog ' "$work/up.err")" = 1 ] || fail "dialogs: $(grep '^wsp-trace: dialog ' "$work/up.err")"
  grep -q "^GET /wisplet-$next.tar.gz 200\$" "$u/server.log" || fail "server: $(cat "$u/server.log")"
}

# The update installs, but its program cannot be started (a script whose interpreter is missing): this
# version goes on, hiding the pointer and highlighting selections again as settings.json has them, and
# the user is told that the update failed.
t_wisplet_update_that_cannot_start() {
  local u now next prefix port before pid started
  printf '#!/nonexistent/interpreter\n' >"$work/unstartable"
  chmod +x "$work/unstartable"
  serve_next_release ns "$work/unstartable"
  accept_the_offer nostart '{"hide_real": true, "sel_hi": true}'

  wait_for 150 grep -qx 'wsp-trace: dialog Wisplet | 更新下载/安装失败,请稍后再试' "$work/nostart.err" ||
    fail "no failure dialog: $(grep -v wsp-trace "$work/nostart.err")"
  [ "$(readlink "$prefix/current")" = versions/$next ] || fail "current -> $(readlink "$prefix/current")"
  grep -qx 'Wisplet: cannot restart: No such file or directory (os error 2)' "$work/nostart.err" ||
    fail "standard error: $(grep -v wsp-trace "$work/nostart.err")"
  [ "$(readlink /proc/"$pid"/exe)" = "$prefix/versions/$now/wisplet" ] || fail "process $pid runs $(readlink /proc/"$pid"/exe)"
  wait_for 50 child_named "$pid" pointerveil || fail "the real pointer is not hidden again"
  wait_for 50 child_named "$pid" caretscout || fail "selection highlighting is not on again"
  failure_shown() {
    local d
    for d in $(role_windows dialog); do
      is_viewable "$d" && xprop -id "$d" _NET_WM_NAME | grep -qF '= "Wisplet"' && return 0
    done
    return 1
  }
  wait_for 50 failure_shown || fail "the failure dialog is not shown"
}
