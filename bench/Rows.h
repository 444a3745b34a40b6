// The groups of rows of the benchmark, registered in the order the summary lists them.
#pragma once

#include <vector>

#include "WireSizes.h"

namespace cfgsvr_bench {

// The limit: raw ping-pongs of each call's bytes, and round trips per second.
void registerLimitRows(const std::vector<WireSize>& sizes);
// Calls from this process to a server process started for the run.
void registerRemoteRows();
// Calls through proxy and stub inside this process, beside a plain virtual call.
void registerInProcessRows();
// Encode plus decode of the largest records, beside a hand-written loop.
void registerRecordRows();

}  // namespace cfgsvr_bench
