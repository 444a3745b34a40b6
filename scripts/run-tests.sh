#!/usr/bin/env bash
# Runs one build's tests with ctest, keeping their output (valgrind's and the runtime's
# logging included) in BUILD_DIR/test.log, and prints one line, "CONFIG: N passed, M
# failed", for make test's summary; on a failure it first prints the failed tests' output.
#   scripts/run-tests.sh CONFIG BUILD_DIR [CTEST_ARGS...]
set -uo pipefail
config=$1 dir=$2
shift 2
log=$dir/test.log
summary=$dir/test-summary.txt
rm -f "$summary"
(cd "$dir" && ctest --output-on-failure "$@") >"$log" 2>&1
rc=$?
# ctest's own count: "97% tests passed, 3 tests failed out of 120".
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
if [ -n "$total" ]; then
  failed=${total% *}
  passed=$(( ${total#* } - failed ))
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
echo "$config: $passed passed, $failed failed" | tee "$summary"
[ $rc -eq 0 ]
