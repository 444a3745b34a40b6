// The thread's call timeout and the deadline of the call it waits in.
#include "sessions/CallDeadline.h"

#include <android/binder_host_config.h>

#include <climits>

#include "base/Export.h"
#include "base/Log.h"

namespace binder_host::internal {
namespace {

// The thread's own timeout in ms, ABINDERHOST_DEFAULT_CALL_TIMEOUT for the process's.
thread_local int32_t tCallTimeoutMs = ABINDERHOST_DEFAULT_CALL_TIMEOUT;
// The deadline of the innermost call this thread waits in, 0 for none.
thread_local int64_t tAwaitingNs = 0;

int32_t defaultCallTimeoutMs() {
  static const auto ms =
      static_cast<int32_t>(settingFromEnvironment("BINDER_CALL_TIMEOUT_MS", 0, 0, INT32_MAX));
  return ms;
}

int32_t effectiveTimeoutMs() {
  return tCallTimeoutMs >= 0 ? tCallTimeoutMs : defaultCallTimeoutMs();
}

}  // namespace

int64_t callDeadlineNs() {
  const int32_t ms = effectiveTimeoutMs();
  if (ms == 0) return tAwaitingNs;
  const int64_t own = monotonicNs() + int64_t{ms} * 1000000;
  return tAwaitingNs != 0 && tAwaitingNs < own ? tAwaitingNs : own;
}

AwaitingScope::AwaitingScope(int64_t deadlineNs) : outer_(tAwaitingNs), set_(deadlineNs != 0) {
  if (set_) tAwaitingNs = deadlineNs;
}

AwaitingScope::~AwaitingScope() {
  if (set_) tAwaitingNs = outer_;
}

}  // namespace binder_host::internal

using namespace binder_host::internal;

BINDER_API int32_t ABinderHost_setCallTimeout(int32_t timeoutMs) {
  const int32_t before = tCallTimeoutMs;
  tCallTimeoutMs = timeoutMs < 0 ? ABINDERHOST_DEFAULT_CALL_TIMEOUT : timeoutMs;
  return before;
}

BINDER_API int32_t ABinderHost_callTimeout(void) { return effectiveTimeoutMs(); }
