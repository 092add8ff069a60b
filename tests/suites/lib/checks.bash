# The counting that the suites share, sourced by them: check runs one command and prints
# "ok" or "FAIL" with the end of its output (kept in "$scratch/check.log", so the suite
# sets `scratch` before its first check); finish prints "N passed, M failed" and exits with
# the suite's status.
passed=0
failed=0
check() {  # label, command...
  local label=$1
  shift
  if "$@" >"$scratch/check.log" 2>&1; then
    echo "ok   $label"
    passed=$((passed + 1))
  else
    echo "FAIL $label"
    tail -n 20 "$scratch/check.log" | sed 's/^/    | /'
    failed=$((failed + 1))
  fi
}
finish() { echo "$passed passed, $failed failed"; [ "$failed" = 0 ]; exit $?; }
