#!/usr/bin/env bash
# End-to-end tests: the real wisplet, the real GTK shell (through wsp_shell_probe and its fixture pages)
# and pointerveil, each on virtual X servers of its own (Xvfb, with Xephyr +xinerama inside it for two
# displays), under dbus-run-session, with HOME and every XDG folder in a temporary directory.
# A machine without the X tools skips every test and says so; nothing passes silently.
# Usage: WSP_BUILD_DIR=build tests/e2e/run.sh [test-name ...]
#
# The tests are the functions t_<name> of cases/*.sh, one file per area, run in the order of the files
# and of the functions in them; lib.sh holds the helpers they share. A new test is a function in the
# file of its area, or a new file: nothing here lists them.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${WSP_BUILD_DIR:?WSP_BUILD_DIR must name the build folder}
build=$(cd "$build" && pwd)
wisplet=$build/wisplet
probe=$build/tests/e2e/wsp_shell_probe
veil=$build/binaries/pointerveil
scout=$build/binaries/caretscout
text_window=$build/tests/e2e/wsp_text_window
subreaper=$build/tests/e2e/wsp_subreaper

# shellcheck source=lib.sh
source "$here/lib.sh"
tests=()
for f in "$here"/cases/*.sh; do
  source "$f"
  # The file's own tests, in the order they are written.
  tests+=($(grep -oE '^t_[A-Za-z0-9_]+\(\)' "$f" | sed -e 's/^t_//' -e 's/()$//'))
done
if [ $# -gt 0 ]; then
  for t in "$@"; do
    declare -F "t_$t" >/dev/null || { echo "e2e: no test $t (known: ${tests[*]})"; exit 2; }
  done
  tests=("$@")
fi

passed=0 failed=0 skipped=0
summary() { echo "e2e: $passed passed, $failed failed, $skipped skipped"; }

missing=()
for tool in Xvfb Xephyr xcompmgr xdotool xwininfo xprop xdpyinfo dbus-run-session dbus-send import convert \
  xdg-open xmessage matchbox-window-manager desktop-file-validate gsettings; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
for f in "$wisplet" "$probe" "$veil" "$scout" "$text_window" "$subreaper"; do [ -x "$f" ] || missing+=("$f"); done
if [ ${#missing[@]} -gt 0 ]; then
  for t in "${tests[@]}"; do
    echo "SKIP: $t: this machine lacks ${missing[*]}"
    skipped=$((skipped + 1))
  done
  summary
  exit 0
fi

work=$(mktemp -d /tmp/wsp-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT

for t in "${tests[@]}"; do
  echo "-- $t"
  start=$(date +%s)
  (
    trap stop_all EXIT
    "t_$t"
  )
  rc=$?
  case $rc in
    0) passed=$((passed + 1)); echo "   ok ($(($(date +%s) - start)) s)" ;;
    *) failed=$((failed + 1)); echo "   FAILED: $t (logs in $work kept)"; trap - EXIT ;;
  esac
done
summary
[ "$failed" = 0 ]
