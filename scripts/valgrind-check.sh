#!/usr/bin/env bash
# Runs test binaries under valgrind: memory errors and definite leaks fail, and so does
# any descriptor still open at exit that the process did not inherit. Each binary's
# valgrind log and output go to LOG_DIR (default build/valgrind); a failure prints them.
# The binaries named in SOCKET_PATH_TOO (base names, space-separated) run a second time
# with BINDER_SHARED_MEMORY=0, so that both transport paths are checked.
# The last line is "valgrind: N passed, M failed" (a run each), for make test's summary.
#   [LOG_DIR=DIR] [SOCKET_PATH_TOO="a_test b_test"] scripts/valgrind-check.sh BINARY...
set -uo pipefail
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
# No test reads or writes the machine's shared service directory: the system directory
# of every test is one of this run's own, which nobody makes (the tests that need one
# make their own).
private=$(mktemp -d "${TMPDIR:-/tmp}/cfgsvr-tests-XXXXXX") || exit 1
trap 'rm -rf "$private"' EXIT
export BINDER_SYSTEM_SERVICE_DIR=$private/system
logs=${LOG_DIR:-build/valgrind}
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs/test-summary.txt"
passed=0 failed=0
# check BINARY LABEL [ENV=VALUE...]
check() {
  local binary=$1 label=$2
  shift 2
  local log=$logs/$label.valgrind.log output=$logs/$label.output.log
  env "$@" valgrind -q --track-fds=yes --leak-check=full --errors-for-leak-kinds=definite \
    --error-exitcode=9 --log-file="$log" "$binary" --gtest_brief=1 >"$output" 2>&1
  local rc=$?
  # Every "Open file descriptor" block must say it was inherited, but for the runtime's
  # event loops (epoll descriptors, and the pool's two eventfds, of its task queue and of the
  # connections waiting their turn, made once and kept for the life of the process, as a
  # device keeps its binder driver open).
  local leaked
  leaked=$(awk '/Open file descriptor/ {fd=$0; getline; if ($0 !~ /inherited from parent/ && $0 !~ /epoll_create1/ && $0 !~ /eventfd/) print fd}' "$log")
  if [ $rc -ne 0 ] || [ -n "$leaked" ]; then
    echo "valgrind: $binary ($label) failed (exit $rc)"
    [ -n "$leaked" ] && echo "descriptors left open:" && echo "$leaked"
    cat "$log" "$output"
    echo "(kept in $log and $output)"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
}
for binary in "$@"; do
  name=$(basename "$binary")
  check "$binary" "$name"
  case " ${SOCKET_PATH_TOO:-} " in
    *" $name "*) check "$binary" "$name.socket-path" BINDER_SHARED_MEMORY=0 ;;
  esac
done
echo "valgrind: $passed passed, $failed failed" | tee "$logs/test-summary.txt"
[ $failed -eq 0 ]
