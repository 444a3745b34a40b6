#!/usr/bin/env bash
# clang's thread-safety analysis over the runtime's sources, warnings as errors: every
# member a lock guards is touched with it held, every function that needs a lock is called
# with it. Prints "thread-safety: N files checked, M failed" and writes it to
# build/thread-safety/test-summary.txt.
#   scripts/check-thread-safety.sh
set -uo pipefail
cd "$(dirname "$0")/.."
out=build/thread-safety
mkdir -p "$out"
: >"$out/test.log"
checked=0
failed=0
for source in $(find binder/src -name '*.cpp' | sort); do
  checked=$((checked + 1))
  if ! clang++ -std=c++17 -fsyntax-only -Wthread-safety -Wthread-safety-beta -Werror \
      -Ibinder/include -Ibinder/src "$source" >>"$out/test.log" 2>&1; then
    failed=$((failed + 1))
  fi
done
line="thread-safety: $checked files checked, $failed failed"
echo "$line" >"$out/test-summary.txt"
if [ "$failed" -ne 0 ]; then
  cat "$out/test.log"
  echo "$line"
  exit 1
fi
echo "$line"
