#!/usr/bin/env bash
# make demo: builds what it needs, starts the example server in a private service
# directory, runs the example client against it and a few cfgsvr commands, and stops the
# server. Nothing is left running, even when interrupted. Exits 0 only when every call
# and callback happened with the expected results and the server stopped cleanly.
#   CFGSVR_DEMO_BIN=DIR  use the programs in DIR and build nothing (the tests do)
#   JOBS=N               build with N jobs
set -uo pipefail
cd "$(dirname "$0")/.."

heading() { printf '\n== %s ==\n' "$1"; }

bin=${CFGSVR_DEMO_BIN:-}
if [ -z "$bin" ]; then
  heading "Building"
  # Only what the build needs; without the test packages the build leaves its tests out.
  scripts/install-deps.sh build || exit 1
  tests=()
  scripts/install-deps.sh --check test || tests=(-DCFGSVR_BUILD_TESTS=OFF -DCFGSVR_BUILD_BENCHMARKS=OFF)
  log=$(mktemp)
  echo "   cmake --preset release; cmake --build build/release --target cfgsvr cfgsvr-example-server cfgsvr-example-client"
  if ! { cmake --preset release "${tests[@]}" >"$log" 2>&1 &&
         cmake --build build/release -j "${JOBS:-$(nproc)}" \
           --target cfgsvr cfgsvr-example-server cfgsvr-example-client >>"$log" 2>&1; }; then
    tail -n 40 "$log"
    rm -f "$log"
    echo "the build failed"
    exit 1
  fi
  rm -f "$log"
  bin=build/bin
  echo "   built $bin/cfgsvr-example-server, $bin/cfgsvr-example-client and $bin/cfgsvr"
fi

services=$(mktemp -d /tmp/cfgsvr-demo-XXXXXX)
server_log=$(mktemp /tmp/cfgsvr-demo-server-XXXXXX)
server_pid=""

stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  local status=$?
  server_pid=""
  return $status
}
cleanup() {
  stop_server
  rm -rf "$services" "$server_log"
}
trap cleanup EXIT
trap 'echo; echo "interrupted: stopping the server"; exit 130' INT TERM HUP

export BINDER_SERVICE_DIR=$services
heading "Starting the example server"
"$bin/cfgsvr-example-server" >"$server_log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q "serving" "$server_log" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "serving" "$server_log"; then
  cat "$server_log"
  echo "the example server did not start"
  exit 1
fi
sed 's/^/   /' "$server_log"

failed=0
"$bin/cfgsvr-example-client" || failed=1

# The tool against the same server, as a developer pokes at a running one.
for command in "list" "version default" "call default sendCommand 1 2 3" "dump default"; do
  heading "cfgsvr $command"
  # shellcheck disable=SC2086 # the words of the command are meant to split
  "$bin/cfgsvr" $command | sed 's/^/   /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "   ** cfgsvr $command failed **"; failed=1; }
done

heading "Stopping the example server"
stop_server || { echo "   ** the server did not stop cleanly **"; failed=1; }
grep "stopped" "$server_log" | sed 's/^/   /'

if [ "$failed" -eq 0 ]; then
  heading "Demo passed: every call and callback happened as expected"
else
  heading "Demo FAILED: see the marks above"
fi
exit $failed
