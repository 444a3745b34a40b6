// A Mutex in terms that clang's thread-safety analysis follows, and the guard that
// holds a lock for its scope (this one or a FutexLock).
#pragma once

#include <mutex>

#include "base/ThreadSafety.h"

namespace binder_host::internal {

class BINDER_CAPABILITY("mutex") Mutex {
 public:
  void lock() BINDER_ACQUIRE() { mutex_.lock(); }
  bool try_lock() BINDER_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  void unlock() BINDER_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a lock for its scope, as std::lock_guard does. A condition variable may wait on it
// (std::condition_variable_any: it lets go and takes the lock again); a lock taken with
// try_lock is adopted.
template <typename Lock>
class BINDER_SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(Lock& lock) BINDER_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  struct Adopt {};
  ScopedLock(Lock& lock, Adopt) BINDER_REQUIRES(lock) : lock_(lock) {}
  ~ScopedLock() BINDER_RELEASE() {
    if (held_) lock_.unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  void lock() BINDER_ACQUIRE() {
    lock_.lock();
    held_ = true;
  }
  void unlock() BINDER_RELEASE() {
    lock_.unlock();
    held_ = false;
  }

 private:
  Lock& lock_;
  bool held_ = true;
};

using MutexGuard = ScopedLock<Mutex>;

}  // namespace binder_host::internal
