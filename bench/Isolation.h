// The isolation rows' hostile peers that this binary plays, in modes of their own; each
// says "ready" on standard output once in place and ends when its standard input does.
#pragma once

namespace cfgsvr_bench {

// count connections on the shared-memory path to name in directory, each offering a
// 64 KiB ring, that queue more pings than the server's ring holds answers for and read
// none of them, freeing room for one answer on each every 300 ms.
inline constexpr const char* kTricklingReadersSwitch = "--trickling-readers";
int runTricklingReaders(const char* directory, const char* name, int count);

// threads threads that each call the runtime test server's kSleep(ms) in a loop.
inline constexpr const char* kSlowCallersSwitch = "--slow-callers";
int runSlowCallers(const char* name, int threads, int ms);

// count connections on the shared-memory path to name in directory that each leave half
// a message header in their ring, then send wake messages on their sockets, one on each
// every 800 us.
inline constexpr const char* kWakeFloodSwitch = "--wake-flood";
int runWakeFlood(const char* directory, const char* name, int count);

}  // namespace cfgsvr_bench
