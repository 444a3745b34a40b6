// The rows of stopped listeners: the example server, with listener processes of this
// binary, some of them stopped; and the modes of this binary that play those processes.
#pragma once

namespace cfgsvr_bench {

// Publishes the example server (examples/server) under instance, with its program's pool
// of four threads, until standard input closes.
inline constexpr const char* kExampleServerSwitch = "--example-server";
int runExampleServer(const char* instance);

// Registers one listener with the example server published as instance, reports on
// standard output ('+' registered, '-' not), and serves its callbacks until standard input
// closes.
inline constexpr const char* kListenersSwitch = "--listeners";
int runListeners(const char* instance);

// The counters of those rows beside the rate of sendCommand (kRate).
inline constexpr const char* kChecksPerSecond = "checks_per_s";
inline constexpr const char* kOfRateWithNone = "percent_of_none";

}  // namespace cfgsvr_bench
