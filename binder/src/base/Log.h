// The runtime's log lines and its settings from the environment.
#pragma once

#include <atomic>
#include <cstdint>

namespace binder_host::internal {

// One log line of the runtime, on standard error: "binder[pid]: ...".
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A log line for a limit that bites, at most once a second per call site, so that a peer
// that keeps running into a limit cannot fill the log.
class RateLimitedLog {
 public:
  bool allow();

 private:
  std::atomic<int64_t> lastMs_{INT64_MIN / 2};
};

// A whole number from the environment, clamped to [low, high]; fallback when unset, empty
// or not a number. A value not a number, or clamped, is logged once (each setting is read
// once), with the value used instead.
int64_t settingFromEnvironment(const char* name, int64_t fallback, int64_t low, int64_t high);
// A setting that is on or off: 1, true, yes or on, and 0, false, no or off (any case); unset
// or empty, fallback. Another value is logged, with what is used instead.
bool flagFromEnvironment(const char* name, bool fallback);

// Nanoseconds and milliseconds of a monotonic clock.
int64_t monotonicNs();
inline int64_t monotonicMs() { return monotonicNs() / 1000000; }

// Keeps SIGPIPE from the calling thread for good: a write to a pipe or socket whose reader
// has gone then fails with EPIPE instead of ending the process. For threads that only
// the runtime runs.
void blockSigpipeInThisThread();

// Keeps SIGPIPE from this thread while a peer's call runs on a thread of the application,
// and discards one that the call raised.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool active_ = false;
  bool wasPending_ = false;
};

// True on the threads that serve the process's pool and on the runtime's own.
bool runtimeThread();
void markRuntimeThread();

}  // namespace binder_host::internal
