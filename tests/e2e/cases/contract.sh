# The seam's contract (tests/contract) on the real GTK shell: the same cases as the unit tests run on
# the fake.

t_shell_contract() {
  start_x Xvfb -screen 0 1024x768x24
  export DISPLAY=$DISP
  fresh_home contract
  local rc=0
  session "$work/contract.err" timeout 60 "$probe" contract >"$work/contract.out" </dev/null || rc=$?
  grep -q '^contract: [0-9]* passed, 0 failed$' "$work/contract.out" ||
    fail "$(grep -E '^(FAIL|contract:)' "$work/contract.out" | tr '\n' ';') $(tail -3 "$work/contract.err")"
  [ "$rc" = 0 ] || fail "the contract run ended with $rc"
}
