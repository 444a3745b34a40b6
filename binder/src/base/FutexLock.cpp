// The sleeping half of FutexLock.
#include "base/FutexLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace binder_host::internal {

void FutexLock::lockContended() {
  // Whoever takes the lock from here on marks it as waited for, so that its unlock wakes
  // the next sleeper; a wake with nobody left asleep costs one system call, no more.
  while (state_.exchange(kHeldWithWaiters, std::memory_order_acquire) != kFree) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE,
              kHeldWithWaiters, nullptr, nullptr, 0);
  }
}

void FutexLock::wakeOne() {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
}

}  // namespace binder_host::internal
