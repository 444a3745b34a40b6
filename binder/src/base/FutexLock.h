// A lock for a path that takes it on every message and almost never finds it held: lock and
// unlock are one atomic instruction each, inline, where a pthread mutex costs a call and a
// few dozen more. A thread that finds it held sleeps on its word (a private futex) until
// the holder lets go, so it may be held across a blocking send. Meets Lockable, for
// std::lock_guard and std::unique_lock. Under ThreadSanitizer it is announced as a mutex, so
// that an order of locks that can deadlock is reported as it is for a pthread mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/Mutex.h"
#include "base/ThreadSafety.h"

#if defined(__SANITIZE_THREAD__)
#define BINDER_FUTEX_LOCK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BINDER_FUTEX_LOCK_TSAN 1
#endif
#endif
#if defined(BINDER_FUTEX_LOCK_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace binder_host::internal {

class BINDER_CAPABILITY("mutex") FutexLock {
 public:
#if defined(BINDER_FUTEX_LOCK_TSAN)
  FutexLock() { __tsan_mutex_create(this, __tsan_mutex_not_static); }
  ~FutexLock() { __tsan_mutex_destroy(this, __tsan_mutex_not_static); }
#else
  FutexLock() = default;
#endif
  FutexLock(const FutexLock&) = delete;
  FutexLock& operator=(const FutexLock&) = delete;

  void lock() BINDER_ACQUIRE() {
    announce(kPreLock);
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      lockContended();
    }
    announce(kPostLock);
  }
  bool try_lock() BINDER_TRY_ACQUIRE(true) {
    announce(kPreTryLock);
    uint32_t free = kFree;
    const bool taken = state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                                      std::memory_order_relaxed);
    announce(taken ? kPostTryLock : kPostTryLockFailed);
    return taken;
  }
  void unlock() BINDER_RELEASE() {
    announce(kPreUnlock);
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) wakeOne();
    announce(kPostUnlock);
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kHeldWithWaiters = 2;

  enum Step { kPreLock, kPostLock, kPreTryLock, kPostTryLock, kPostTryLockFailed, kPreUnlock,
              kPostUnlock };
  // Tells ThreadSanitizer what the lock does; nothing in other builds.
  void announce([[maybe_unused]] Step step) {
#if defined(BINDER_FUTEX_LOCK_TSAN)
    switch (step) {
      case kPreLock: __tsan_mutex_pre_lock(this, 0); break;
      case kPostLock: __tsan_mutex_post_lock(this, 0, 0); break;
      case kPreTryLock: __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock); break;
      case kPostTryLock: __tsan_mutex_post_lock(this, __tsan_mutex_try_lock, 0); break;
      case kPostTryLockFailed:
        __tsan_mutex_post_lock(this, __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
        break;
      case kPreUnlock: __tsan_mutex_pre_unlock(this, 0); break;
      case kPostUnlock: __tsan_mutex_post_unlock(this, 0); break;
    }
#endif
  }
  void lockContended();
  void wakeOne();

  std::atomic<uint32_t> state_{kFree};
};

using FutexGuard = ScopedLock<FutexLock>;

}  // namespace binder_host::internal
