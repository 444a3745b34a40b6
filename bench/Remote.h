// The cross-process rows: a server process started for the run, with a service directory
// of its own, and this process as its client.
#pragma once

#include <cstdint>

#include "WireSizes.h"

namespace cfgsvr_bench {

// Switches of the modes in which this binary serves or idles for the remote rows.
inline constexpr const char* kServerSwitch = "--server";
inline constexpr const char* kIdleClientSwitch = "--idle-client";
inline constexpr const char* kSteadyCallsSwitch = "--steady-calls";

// The pool setting of every server process of the run.
inline constexpr uint32_t kServerPoolThreads = 8;

// Publishes the benchmark's server under instance (null: the instance of the remote rows)
// with a pool of kServerPoolThreads binder threads; leaves when its standard input closes.
int runServer(const char* instance);
// Connects to the server, makes one call, and holds the session until standard input
// closes.
int runIdleClient();

// Starts the server and makes 100 calls of row (sendCommand, sendFileDescriptor or
// sendBlockParam/65536), then `calls` more: run under `strace -c -f` with two counts, the
// difference is what steady-state calls cost in system calls.
int runSteadyCalls(const char* row, int calls);

// sendCommand on threads client threads beside the raw ping-pong, in four turns of seconds
// each, printed as they come: for watching one case for longer (profiles, /proc).
inline constexpr const char* kRoundTripsSwitch = "--round-trips";
int runRoundTrips(int threads, double seconds, const WireSize& size);

// A client of the server published as instance that makes 20 calls, writes "r" to its
// standard output, then makes calls sendCommand calls periodUs apart and writes "d"; then
// it idles until its standard input closes. The rows of the CPU of waiting run it.
inline constexpr const char* kPacedClientSwitch = "--paced-client";
int runPacedClient(const char* instance, int periodUs, int calls);

// Gives this process and its children a service directory of their own, before any
// service call fixes the directory; removed again at exit.
void useOwnServiceDirectory();

}  // namespace cfgsvr_bench
