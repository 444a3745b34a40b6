// Log lines, settings, and the runtime's treatment of SIGPIPE.
#include "base/Log.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace binder_host::internal {
namespace {

// Set by markRuntimeThread and never cleared. SigpipeGuard reads it to skip its signal calls on
// threads where SIGPIPE stays blocked.
thread_local bool tRuntimeThread = false;

}  // namespace

// Formats into a fixed buffer first, so text past 511 characters is cut and the line goes out in a
// single fprintf.
void logLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  fprintf(stderr, "binder[%d]: %s\n", static_cast<int>(::getpid()), line);
}

bool RateLimitedLog::allow() {
  const int64_t now = monotonicMs();
  int64_t last = lastMs_.load(std::memory_order_relaxed);
  // Of several threads that find the second over, only the one whose exchange succeeds gets true.
  // The starting value of INT64_MIN / 2 lets the first call through without overflowing the
  // subtraction.
  return now - last >= 1000 && lastMs_.compare_exchange_strong(last, now);
}

int64_t settingFromEnvironment(const char* name, int64_t fallback, int64_t low, int64_t high) {
  const char* text = ::getenv(name);
  if (text == nullptr || text[0] == '\0') return fallback;
  char* end = nullptr;
  // strtoll reports overflow only through errno, so an ERANGE left by an earlier call would reject
  // a good value.
  errno = 0;
  const long long value = strtoll(text, &end, 10);
  // The first test catches text without digits, the second anything after them: "64k" stops at the
  // k and gives the fallback, not 64.
  if (end == text || *end != '\0' || errno == ERANGE) {
    logLine("setting %s=%s is not a whole number: using %lld", name, text,
            static_cast<long long>(fallback));
    return fallback;
  }
  const int64_t used = std::clamp<int64_t>(value, low, high);
  if (used != value) {
    logLine("setting %s=%s is outside %lld to %lld: using %lld", name, text,
            static_cast<long long>(low), static_cast<long long>(high),
            static_cast<long long>(used));
  }
  return used;
}

bool flagFromEnvironment(const char* name, bool fallback) {
  const char* text = ::getenv(name);
  if (text == nullptr || text[0] == '\0') return fallback;
  for (const char* on : {"1", "true", "yes", "on"}) {
    if (strcasecmp(text, on) == 0) return true;
  }
  for (const char* off : {"0", "false", "no", "off"}) {
    if (strcasecmp(text, off) == 0) return false;
  }
  logLine("setting %s=%s is neither on (1, true, yes, on) nor off (0, false, no, off): using %s",
          name, text, fallback ? "on" : "off");
  return fallback;
}

int64_t monotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void blockSigpipeInThisThread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SigpipeGuard::SigpipeGuard() {
  if (tRuntimeThread) return;  // blocked for good already
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigset_t old;
  if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0) return;
  // active_ stays false here, so the destructor leaves the application's own mask alone.
  if (sigismember(&old, SIGPIPE)) return;  // the application blocks it itself
  active_ = true;
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE already pending is not the call's: remembering it keeps the destructor from
  // discarding it.
  wasPending_ = sigismember(&pending, SIGPIPE) != 0;
}

SigpipeGuard::~SigpipeGuard() {
  if (!active_) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  if (!wasPending_) {
    // A SIGPIPE that the call raised waits on this thread: take it before unblocking.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      // A zero timeout polls, so this cannot hang if the signal has gone in the meantime.
      struct timespec zero{0, 0};
      sigtimedwait(&set, nullptr, &zero);
    }
  }
  // Must come last: a SIGPIPE still pending is delivered as soon as it is unblocked.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool runtimeThread() { return tRuntimeThread; }

void markRuntimeThread() {
  tRuntimeThread = true;
  blockSigpipeInThisThread();
}

}  // namespace binder_host::internal
