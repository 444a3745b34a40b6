// A lock for a path that takes it on every message and almost never finds it held: lock and
// unlock are one atomic instruction each, inline, where a pthread mutex costs a call and a
// few dozen more. A thread that finds it held sleeps on its word (a private futex) until
// the holder lets go, so it may be held across a blocking send. Meets Lockable, for
// std::lock_guard and std::unique_lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace binder_host::internal {

class FutexLock {
 public:
  FutexLock() = default;
  FutexLock(const FutexLock&) = delete;
  FutexLock& operator=(const FutexLock&) = delete;

  void lock() {
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      lockContended();
    }
  }
  bool try_lock() {
    uint32_t free = kFree;
    return state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) wakeOne();
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kHeldWithWaiters = 2;

  void lockContended();
  void wakeOne();

  std::atomic<uint32_t> state_{kFree};
};

}  // namespace binder_host::internal
