// The deadlines of the calls a thread makes: its own timeout (ABinderHost_setCallTimeout),
// else the process's default (BINDER_CALL_TIMEOUT_MS, none unless set), and the deadline
// of the call it is waiting in, which a call it makes meanwhile cannot outlast.
#pragma once

#include <cstdint>

namespace binder_host::internal {

// The deadline of a call that starts now, in monotonicNs() time; 0 for none.
int64_t callDeadlineNs();

// While a thread waits for the reply of a call with a deadline: the calls it makes
// meanwhile (callbacks served on this thread that call out) end by that deadline too.
class AwaitingScope {
 public:
  explicit AwaitingScope(int64_t deadlineNs);
  ~AwaitingScope();
  AwaitingScope(const AwaitingScope&) = delete;
  AwaitingScope& operator=(const AwaitingScope&) = delete;

 private:
  int64_t outer_;
  bool set_;
};

}  // namespace binder_host::internal
