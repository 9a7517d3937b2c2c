# The README's two paths: scripts/run on a machine without a display, stopped once the program runs, then
# `cmake --install` of what it built, whose desktop entry opens a link before the program has ever run; and
# what setting up for running installs.
#
# scripts/run builds in the tests' own build folder rather than a clone's (a whole second build): what an
# install takes from it is put aside first, so that the install finds only what scripts/run made.

src_root=$(cd "$here/../.." && pwd)
install_uuid=0b7e3f52-9c1d-4a8e-b6f0-2d4c5e6f7a81

# What `cmake --install` takes from the build: the program, the helpers it starts, the icons and the tool
# that writes the desktop entry.
built_for_install=(wisplet binaries/caretscout binaries/pointerveil icons src/shell/gtk/wsp_desktop_files)
# Whatever scripts/run did not make again comes back, so that the tests after this one have it.
bring_back() {
  local f
  for f in "${built_for_install[@]}"; do
    [ -e "$build/$f" ] || [ ! -e "$work/aside/$f" ] || mv "$work/aside/$f" "$build/$f"
  done
}
# group_ended PGID: no process of the group is left but zombies.
group_ended() { ! ps -o stat= -g "$1" | grep -qv '^Z'; }
# end_group PGID: Ctrl+C, then SIGKILL for what is left.
end_group() {
  kill -INT -- -"$1" 2>/dev/null
  wait_for 50 group_ended "$1" || kill -KILL -- -"$1" 2>/dev/null
}

t_scripts_run_then_install() {
  local f now rc=0
  now=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  for f in "${built_for_install[@]}"; do
    mkdir -p "$(dirname "$work/aside/$f")"
    mv "$build/$f" "$work/aside/$f" || fail "cannot put $f aside"
  done
  run_pid=  # not local: the trap runs after the function
  trap 'bring_back; [ -z "$run_pid" ] || end_group "$run_pid"; stop_all' EXIT

  # As a user starts it where there is no display and no session bus; Ctrl+C (SIGINT to the group) is
  # what ends it, so the group takes SIGINT as a terminal would deliver it.
  fresh_home run
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS
  WSP_BUILD_DIR=$build TMPDIR=$work setsid env --default-signal=INT bash "$src_root/scripts/run" --autostart \
    >"$work/run.out" 2>&1 &
  run_pid=$!
  local line
  for ((f = 0; f < 3000; f++)); do
    line=$(grep '^run: ' "$work/run.out") && break
    group_ended "$run_pid" && fail "scripts/run ended: $(tail -20 "$work/run.out")"
    sleep 0.1
  done
  [ -n "$line" ] || fail "scripts/run said nothing of a display: $(tail -20 "$work/run.out")"
  [ "$(grep -c '^run: ' "$work/run.out")" = 1 ] || fail "more than one line: $(grep '^run: ' "$work/run.out")"
  local disp log shortcut
  disp=$(sed -n 's/.* the virtual display \(:[0-9]*\) .*/\1/p' <<<"$line")
  log=$(sed -n 's/.*, log \([^)]*\));.*/\1/p' <<<"$line")
  shortcut=$(sed -n 's/.*; Ctrl+C quits; \(.*\) pauses the effects$/\1/p' <<<"$line")
  [ -n "$disp" ] && [ -n "$shortcut" ] && [ "$(dirname "$log")" = "$work" ] && [ -f "$log" ] || fail "the line: $line"
  [ "$shortcut" = "Alt+Super+X" ] || fail "the pause shortcut it names: $shortcut"
  export DISPLAY=$disp
  wait_for 150 has_role settings || fail "no program on $disp: $(tail -20 "$work/run.out")"
  for f in "${built_for_install[@]}"; do [ -e "$build/$f" ] || fail "scripts/run did not build $f"; done
  # Setup is done once the program has written its desktop entry; then the shortcut it named pauses.
  wait_for 150 test -f "$XDG_DATA_HOME/applications/wisplet.desktop" || fail "setup did not end: $(tail "$work/run.out")"
  xdotool key "${shortcut,,}"
  wait_for 50 grep -q '"enabled":false' "$XDG_CONFIG_HOME/com.wisplet.desktop/settings.json" ||
    fail "$shortcut did not pause the effects"
  count_is "$work/run.out" '^Wisplet: nothing on this desktop shows tray icons' 1 || fail "no tray notice: $(cat "$work/run.out")"
  kill -INT -- -"$run_pid"
  wait_for 100 group_ended "$run_pid" || fail "Ctrl+C left $(ps -o args= -g "$run_pid" | tr '\n' ';')"
  [ ! -e "/tmp/.X${disp#:}-lock" ] || fail "the virtual display $disp outlived scripts/run"
  [ -z "$(find "$work" -maxdepth 1 -name 'wisplet-display-*')" ] || fail "scripts/run left its display number file"

  # The install of what it built, in a prefix the desktop reads.
  local prefix=$work/prefix size entry
  entry=$prefix/share/applications/wisplet.desktop
  XDG_DATA_DIRS=$prefix/share cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(tail "$work/install.log")"
  [ -x "$prefix/versions/$now/binaries/caretscout" ] || fail "caretscout is not installed"
  desktop-file-validate "$entry" || fail "the installed entry does not validate: $(cat "$entry")"
  grep -qxF "Exec=$prefix/bin/wisplet %u" "$entry" && grep -qx 'Icon=wisplet' "$entry" && grep -q '^Comment=.' "$entry" ||
    fail "the installed entry: $(cat "$entry")"
  for size in 48 64 128 256 512; do
    [ "$(identify -format %wx%h "$prefix/share/icons/hicolor/${size}x$size/apps/wisplet.png")" = "${size}x$size" ] ||
      fail "no $size px icon"
  done
  ! grep -q '^-- Linking' "$work/install.log" || fail "links outside the prefix: $(grep '^-- Linking' "$work/install.log")"

  # A link opened before the installed program has ever run starts it, with the link; the entry the
  # program then keeps for itself names the launcher, not the version it runs.
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home installed
  export XDG_DATA_DIRS=$prefix/share:/usr/share
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u BROWSER \
    dbus-run-session -- xdg-open "wisplet://skin/$install_uuid" >"$work/opened.out" 2>"$work/opened.err" &
  sessions+=($!)
  local pid
  wait_for 100 pgrep -f "^$prefix/bin/wisplet wisplet://skin/$install_uuid\$" ||
    fail "xdg-open started nothing: $(cat "$work/opened.err")"
  pid=$(pgrep -f "^$prefix/bin/wisplet wisplet://skin/$install_uuid\$")
  progs+=("$pid")
  [ "$(readlink "/proc/$pid/exe")" = "$prefix/versions/$now/wisplet" ] || fail "it runs $(readlink "/proc/$pid/exe")"
  wait_for 100 has_role settings || fail "no settings window: $(cat "$work/opened.err")"
  wait_for 50 is_viewable "$(role_windows settings)" || fail "the link did not bring up the settings window"
  local own=$XDG_DATA_HOME/applications/wisplet.desktop
  wait_for 50 test -f "$own" || fail "the installed program keeps no desktop entry"
  desktop-file-validate "$own" || fail "its entry does not validate: $(cat "$own")"
  [ "$(cat "$own")" = "$(cat "$entry")" ] || fail "its entry differs from the installed one: $(cat "$own")"
}

# An install into a prefix whose share folder the desktop does not read (the default /opt/wisplet) links
# its entry and icons into /usr/local/share; one into a folder the desktop reads links nothing. Both staged
# (DESTDIR), with prefixes an Exec line must quote.
t_install_links_where_the_desktop_looks() {
  local stage=$work/stage prefix='/opt/Wisplet apps/$x' f n=0
  env -u XDG_DATA_DIRS DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(tail "$work/install.log")"
  local entry=$stage$prefix/share/applications/wisplet.desktop
  desktop-file-validate "$entry" || fail "the entry does not validate: $(cat "$entry")"
  grep -qxF 'Exec="/opt/Wisplet apps/\\$x/bin/wisplet" %u' "$entry" || fail "Exec: $(grep ^Exec "$entry")"
  for f in applications/wisplet.desktop icons/hicolor/{48x48,64x64,128x128,256x256,512x512}/apps/wisplet.png; do
    [ "$(readlink "$stage/usr/local/share/$f")" = "$prefix/share/$f" ] || fail "$f: $(ls -l "$stage/usr/local/share/$f")"
    [ -e "$stage$prefix/share/$f" ] || fail "$f is not installed"
    n=$((n + 1))
  done
  [ "$(find "$stage/usr" -type l | wc -l)" = "$n" ] || fail "other links: $(find "$stage/usr" -type l)"

  stage=$work/stage-local
  env -u XDG_DATA_DIRS DESTDIR=$stage cmake --install "$build" --prefix /usr/local >"$work/install-local.log" 2>&1 ||
    fail "cmake --install: $(tail "$work/install-local.log")"
  [ -f "$stage/usr/local/share/applications/wisplet.desktop" ] && [ -z "$(find "$stage/usr/local/share" -type l)" ] ||
    fail "links in a prefix the desktop reads: $(find "$stage/usr/local/share" -type l)"
}

# Setting up for running asks for no package that only the tests need; setting up for the tests asks for
# those too. A stand-in for dpkg-query that knows no package, and one for apt-get that notes what it gets.
t_setup_for_running_leaves_out_test_packages() {
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
  printf '#!/bin/sh\necho "$@" >>"%s/apt.log"\n' "$work" >"$work/bin/apt-get"
  printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
  chmod +x "$work/bin/"*
  local kind p
  for kind in run test; do
    rm -f "$work/apt.log"
    if [ "$kind" = run ]; then
      PATH=$work/bin:$PATH bash "$src_root/scripts/setup" >"$work/setup-$kind.out" 2>&1 || fail "setup: $(cat "$work/setup-$kind.out")"
    else
      PATH=$work/bin:$PATH bash "$src_root/scripts/setup" --test >"$work/setup-$kind.out" 2>&1 || fail "setup: $(cat "$work/setup-$kind.out")"
    fi
    local asked
    asked=" $(grep '^install ' "$work/apt.log" | tr '\n' ' ') "
    for p in libwebkit2gtk-4.1-dev xvfb xcompmgr at-spi2-core xdg-utils fonts-wqy-microhei; do
      [[ $asked == *" $p "* ]] || fail "$kind: $p is not asked for: $asked"
    done
    for p in chromium clang-14 xserver-xephyr matchbox-window-manager xdotool imagemagick minisign desktop-file-utils; do
      if [ "$kind" = run ]; then
        [[ $asked != *" $p "* ]] || fail "setting up for running asks for $p"
      else
        [[ $asked == *" $p "* ]] || fail "setting up for the tests does not ask for $p"
      fi
    done
  done
}
