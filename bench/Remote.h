// The cross-process rows: a server process started for the run, with a service directory
// of its own, and this process as its client.
#pragma once

namespace cfgsvr_bench {

// Switches of the modes in which this binary serves or idles for the remote rows.
inline constexpr const char* kServerSwitch = "--server";
inline constexpr const char* kIdleClientSwitch = "--idle-client";

// Publishes the benchmark's server with a pool of 8 binder threads; leaves when its
// standard input closes.
int runServer();
// Connects to the server, makes one call, and holds the session until standard input
// closes.
int runIdleClient();

// Gives this process and its children a service directory of their own, before any
// service call fixes the directory; removed again at exit.
void useOwnServiceDirectory();

}  // namespace cfgsvr_bench
