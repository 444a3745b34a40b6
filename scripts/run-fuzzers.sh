#!/usr/bin/env bash
# Runs every libFuzzer target of build/fuzz for FUZZ_SECONDS seconds each (default 60),
# from its committed corpus, under a 2 GiB memory limit and a per-input time limit. Fails
# on the first finding: a crash, a sanitizer report, a leak, a timeout or running out of
# memory. New inputs go to build/fuzz/corpus/<target>, findings to build/fuzz/findings/.
#   scripts/run-fuzzers.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(stub_transaction record_read proxy_reply transport_message transport_session
                                   transport_client transport_ring)
mkdir -p build/fuzz/findings
status=0
for t in "${targets[@]}"; do
  bin="build/fuzz/fuzz/${t}_fuzzer"
  work="build/fuzz/corpus/$t"
  log="build/fuzz/$t.log"
  mkdir -p "$work"
  # The runtime logs a line for every session it ends; the log keeps it out of the way.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=30 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$t-" \
       "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $t: clean, $runs inputs in ${seconds}s"
  else
    echo "fuzz $t: FINDING (see $log and build/fuzz/findings/)"
    grep -v '^binder\[' "$log" | tail -40
    status=1
  fi
done
exit $status
