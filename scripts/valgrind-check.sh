#!/usr/bin/env bash
# Runs test binaries under valgrind: memory errors and definite leaks fail, and so does
# any descriptor still open at exit that the process did not inherit.
#   scripts/valgrind-check.sh BINARY...
set -uo pipefail
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }
status=0
for binary in "$@"; do
  log=$(mktemp)
  valgrind -q --track-fds=yes --leak-check=full --errors-for-leak-kinds=definite \
    --error-exitcode=9 --log-file="$log" "$binary" --gtest_brief=1 >/dev/null
  rc=$?
  # Every "Open file descriptor" block must say it was inherited, but for the runtime's
  # event loops (epoll descriptors made once and kept for the life of the process, as a
  # device keeps its binder driver open).
  leaked=$(awk '/Open file descriptor/ {fd=$0; getline; if ($0 !~ /inherited from parent/ && $0 !~ /epoll_create1/) print fd}' "$log")
  if [ $rc -ne 0 ] || [ -n "$leaked" ]; then
    echo "valgrind: $binary failed (exit $rc)"
    [ -n "$leaked" ] && echo "descriptors left open:" && echo "$leaked"
    cat "$log"
    status=1
  else
    echo "valgrind: $(basename "$binary") clean"
  fi
  rm -f "$log"
done
exit $status
