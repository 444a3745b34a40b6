// The runtime's send lock, alone: exclusion under contention, sleepers woken, try_lock.
#include "base/FutexLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using binder_host::internal::FutexLock;

// Holders that sleep inside the lock make the others wait on the futex, not just spin on
// the word: a lost wake-up hangs the test, a broken exclusion loses increments.
TEST(FutexLockTest, ExcludesAndWakesEveryWaiter) {
  FutexLock lock;
  int64_t counter = 0;  // guarded by lock, and nothing else
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<FutexLock> guard(lock);
        const int64_t seen = counter;
        if (t == 0 && i % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        counter = seen + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

TEST(FutexLockTest, TryLockFailsWhileHeldAndWaiterGoesOnAfterUnlock) {
  FutexLock lock;
  lock.lock();
  std::atomic<bool> tried{false};
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    EXPECT_FALSE(lock.try_lock());
    tried = true;
    lock.lock();  // sleeps until the unlock below
    acquired = true;
    lock.unlock();
  });
  while (!tried) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired);
  lock.unlock();
  other.join();
  EXPECT_TRUE(acquired);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
