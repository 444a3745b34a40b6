#!/usr/bin/env bash
# System calls of steady-state calls across processes, client and server together: the
# benchmark binary makes 100 warm-up calls and then N calls of one kind under
# `strace -c -f`, once with N=1000 and once with N=11000; the difference, divided by
# 10000, is what one call costs. Usage: bench/strace-calls.sh [build/release/bench/cfgsvr_bench]
set -euo pipefail
bench=${1:-build/release/bench/cfgsvr_bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

counts() {  # row calls -> "syscall count" lines
  strace -f -c -o "$out/trace" "$bench" --steady-calls "$1" "$2" >/dev/null 2>&1
  awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $NF, $4 }' "$out/trace" | sort
}

for row in sendCommand sendFileDescriptor sendBlockParam/65536; do
  counts "$row" 1000 >"$out/small"
  counts "$row" 11000 >"$out/large"
  echo "== $row: system calls per call (client and server), from 10000 steady-state calls"
  join -a 2 -e 0 -o 0,1.2,2.2 "$out/small" "$out/large" |
    awk '{ d = ($3 - $2) / 10000; if (d >= 0.01) printf "  %-16s %6.2f\n", $1, d }' |
    sort -k2 -nr
done
