# The install: `cmake --install` of the build, whose desktop entry and icons the desktop finds.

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
