#!/usr/bin/env bash
# Runs one build's tests with ctest, keeping their output (valgrind's and the runtime's
# logging included) in BUILD_DIR/test.log, and prints one line, "CONFIG: N passed, M
# failed, K skipped", for make test's summary; on a failure it first prints the failed
# tests' output. Each skipped test is named with its reason, on the terminal and in the log.
#   scripts/run-tests.sh CONFIG BUILD_DIR [CTEST_ARGS...]
set -uo pipefail
config=$1 dir=$2
shift 2
# No test reads or writes the machine's shared service directory: the system directory
# of every test is one of this run's own, which nobody makes (the tests that need one
# make their own).
private=$(mktemp -d "${TMPDIR:-/tmp}/cfgsvr-tests-XXXXXX") || exit 1
trap 'rm -rf "$private"' EXIT
export BINDER_SYSTEM_SERVICE_DIR=$private/system
log=$dir/test.log
summary=$dir/test-summary.txt
rm -f "$summary"
(cd "$dir" && ctest --output-on-failure "$@") >"$log" 2>&1
rc=$?
# ctest's own count: "97% tests passed, 3 tests failed out of 120".
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
# ctest counts a skipped test among those that passed, and lists it under "The following
# tests did not run": "\t 573 - Suite.Name (Skipped)".
skippedNames=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
skipped=0
[ -n "$skippedNames" ] && skipped=$(printf '%s\n' "$skippedNames" | wc -l)
if [ -n "$total" ]; then
  failed=${total% *}
  passed=$(( ${total#* } - failed - skipped ))
else
  failed=0 passed=0
  echo "ctest ran no tests"
  rc=1
fi
if [ $rc -ne 0 ]; then
  # Every line but the passing ones: the failures with their output, and ctest's list.
  grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log" | grep -v -E '^ *Start +[0-9]+: '
  echo "the whole output is in $log"
fi
if [ "$skipped" -gt 0 ]; then
  # The reason is what the test said after its "Skipped" line, in ctest's full log.
  full=$dir/Testing/Temporary/LastTest.log
  while IFS= read -r name; do
    reason=$(awk -v test="$name" '
      index($0, "\"" test "\" start time") == 1 { inside = 1; next }
      inside && / Skipped$/ { getline; print; exit }
      inside && /^\[  SKIPPED \]/ { exit }' "$full" 2>/dev/null)
    echo "skipped: $name: ${reason:-no reason given}" | tee -a "$log"
  done <<<"$skippedNames"
fi
echo "$config: $passed passed, $failed failed, $skipped skipped" | tee "$summary"
[ $rc -eq 0 ]
