// The runtime's serial queues, alone: a queue and what it holds go once its owner has let
// go and its work has run, whether that work was posted, delayed, or the owner's own last
// reference, as a session's end leaves it.
#include "base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using binder_host::internal::SerialQueue;
using namespace std::chrono_literals;

// Objects a task holds, counted while they live.
std::atomic<int> gLiveHeld{0};
struct Held {
  Held() { gLiveHeld.fetch_add(1); }
  ~Held() { gLiveHeld.fetch_sub(1); }
};

// An owner of a queue, as a session is: tasks of its queue may hold it.
std::atomic<int> gLiveOwners{0};
struct Owner {
  std::shared_ptr<SerialQueue> queue = SerialQueue::make();
  Owner() { gLiveOwners.fetch_add(1); }
  ~Owner() { gLiveOwners.fetch_sub(1); }
};

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A delayed task is the queue's: a queue that goes before it is due takes it along, with
// everything it holds, rather than leave it with the workers' timer until then.
TEST(SerialQueueTest, FreesTheDelayedTasksOfAQueueThatGoes) {
  const size_t queuesBefore = SerialQueue::liveCount();
  {
    std::shared_ptr<SerialQueue> queue = SerialQueue::make();
    queue->postAfter(60000, [held = std::make_shared<Held>()] {});
    queue->postAfter(30000, [held = std::make_shared<Held>()] {});
    ASSERT_EQ(gLiveHeld.load(), 2);
  }
  EXPECT_EQ(gLiveHeld.load(), 0) << "a delayed task outlived its queue";
  EXPECT_EQ(SerialQueue::liveCount(), queuesBefore);
}

TEST(SerialQueueTest, RunsADelayedTaskOnceDueAndInOrderWithWhatIsDueWithIt) {
  std::shared_ptr<SerialQueue> queue = SerialQueue::make();
  std::mutex mutex;
  std::vector<int> ran;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int64_t> elapsedMs{-1};
  queue->postAfter(30, [&] {
    elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(2);
  });
  queue->postAfter(5, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(1);
  });
  queue->post([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ran.push_back(0);
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return ran.size() == 3;
  }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  // The runtime's clock counts whole milliseconds: due may come up to one early.
  EXPECT_GE(elapsedMs.load(), 29) << "ran before it was due";
}

// Owners that end while their queues still have work: posted tasks, delayed ones that
// post more, and the owner's last reference in its own queue. Once that work has run,
// no owner, queue or held object is left, and every task that was due ran.
TEST(SerialQueueTest, FreesOwnersThatEndWhileTheirQueuesHaveWork) {
  const size_t queuesBefore = SerialQueue::liveCount();
  const int heldBefore = gLiveHeld.load();
  std::atomic<int> ran{0};
  constexpr int kThreads = 6;
  constexpr int kOwners = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ran, t] {
      for (int i = 0; i < kOwners; ++i) {
        auto owner = std::make_shared<Owner>();
        std::weak_ptr<Owner> weak = owner;
        SerialQueue& queue = *owner->queue;
        // A flush that backs off: delayed, and gone with the owner if it is not due yet.
        queue.postAfter((i + t) % 4 == 0 ? 60000 : i % 3, [weak, &ran] {
          if (auto self = weak.lock()) self->queue->post([&ran] { ran.fetch_add(1); });
        });
        queue.post([held = std::make_shared<Held>(), &ran] { ran.fetch_add(1); });
        // The owner's last reference goes with its own deferred work.
        queue.post([last = std::move(owner)] {});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(eventually([&] {
    return gLiveOwners.load() == 0 && gLiveHeld.load() == heldBefore &&
           SerialQueue::liveCount() == queuesBefore;
  })) << gLiveOwners.load() << " owners, " << gLiveHeld.load() - heldBefore << " held objects and "
      << SerialQueue::liveCount() - queuesBefore << " queues left";
  EXPECT_GE(ran.load(), kThreads * kOwners) << "a posted task did not run";
}

}  // namespace
