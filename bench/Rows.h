// The groups of rows of the benchmark, registered in the order the summary lists them.
#pragma once

#include <vector>

#include "WireSizes.h"

namespace cfgsvr_bench {

// Calls from this process to a server process started for the run, each beside its limit:
// the raw ping-pong of the same bytes, timed in turns with it.
void registerRemoteRows(const std::vector<WireSize>& sizes);
// Server processes of their own with 1 to 1,000 idle client processes, or 1,000 silent
// connections: what each server holds, beside the latency of sendCommand to it and the
// raw ping-pong of the call's bytes.
void registerCapacityRows(const WireSize& sendCommand);
// The CPU that a client and a server process use while idle and with one call every 10 ms,
// on the shared-memory path beside the socket path.
void registerWaitingRows();
// The example server's rate of sendCommand while checkIdentifyCode calls run, with 0 to 3
// of its listener processes stopped.
void registerListenerRows();
// Calls through proxy and stub inside this process, beside a plain virtual call.
void registerInProcessRows();
// Encode plus decode of the largest records, beside a hand-written loop.
void registerRecordRows();
// A well-behaved client's calls to a server quiet and beside each of a few hostile peers
// of it, and the server's CPU while one floods it with wakes.
void registerIsolationRows();

}  // namespace cfgsvr_bench
