// The workers behind every serial queue: a ready list of queues and a list of timed tasks.
#include "base/SerialQueue.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "base/Mutex.h"
#include "base/Log.h"

namespace binder_host::internal {
namespace {

class Workers {
 public:
  static Workers& get() {
    static Workers* workers = new Workers();  // never destroyed: workers may outlive main
    return *workers;
  }

  void ready(std::shared_ptr<SerialQueue> queue) {
    MutexGuard lock(mutex_);
    ready_.push_back(std::move(queue));
    wakeOrStartLocked();
  }

  // Wakes queue at dueMs to post its delayed tasks. Only the queue is named, weakly: its
  // tasks stay with it.
  void at(int64_t dueMs, const SerialQueue* raw, std::weak_ptr<SerialQueue> queue) {
    MutexGuard lock(mutex_);
    timed_.emplace(dueMs, Timed{std::move(queue), raw});
    wakeOrStartLocked();
  }

  // A queue that goes lets go of its wake-ups. Never called with mutex_ held: the last
  // reference to a queue is dropped outside it.
  void forget(const SerialQueue* raw) {
    MutexGuard lock(mutex_);
    for (auto it = timed_.begin(); it != timed_.end();) {
      it = it->second.raw == raw ? timed_.erase(it) : std::next(it);
    }
  }

 private:
  struct Timed {
    std::weak_ptr<SerialQueue> queue;
    const SerialQueue* raw;  // only compared
  };

  void wakeOrStartLocked() BINDER_REQUIRES(mutex_) {
    if (idle_ > 0) {
      changed_.notify_one();
      return;
    }
    if (started_ >= SerialQueue::kMaxWorkers) return;
    try {
      std::thread([this] { run(); }).detach();
      ++started_;
    } catch (const std::system_error&) {
      // No thread now: a running worker takes the queue when it is free.
      if (started_ == 0 && log_.allow()) logLine("could not start a runtime worker thread");
    }
  }

  void run() {
    markRuntimeThread();
    MutexGuard lock(mutex_);
    while (true) {
      const int64_t now = monotonicMs();
      while (!timed_.empty() && timed_.begin()->first <= now) {
        std::weak_ptr<SerialQueue> due = std::move(timed_.begin()->second.queue);
        timed_.erase(timed_.begin());
        lock.unlock();
        // The last reference to the queue may be this one: it goes outside the lock.
        if (std::shared_ptr<SerialQueue> queue = due.lock()) queue->postDue(now);
        lock.lock();
      }
      if (!ready_.empty()) {
        std::shared_ptr<SerialQueue> queue = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        queue->drain();
        queue.reset();
        lock.lock();
        continue;
      }
      ++idle_;
      if (timed_.empty()) {
        changed_.wait(lock);
      } else {
        changed_.wait_for(lock, std::chrono::milliseconds(timed_.begin()->first - now));
      }
      --idle_;
    }
  }

  Mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::shared_ptr<SerialQueue>> ready_ BINDER_GUARDED_BY(mutex_);
  std::multimap<int64_t, Timed> timed_ BINDER_GUARDED_BY(mutex_);
  int started_ BINDER_GUARDED_BY(mutex_) = 0;
  int idle_ BINDER_GUARDED_BY(mutex_) = 0;
  RateLimitedLog log_;
};

std::atomic<size_t> gLiveQueues{0};

}  // namespace

SerialQueue::SerialQueue() { gLiveQueues.fetch_add(1, std::memory_order_relaxed); }

SerialQueue::~SerialQueue() {
  if (hasTimers_.load(std::memory_order_acquire)) Workers::get().forget(this);
  gLiveQueues.fetch_sub(1, std::memory_order_relaxed);
}

size_t SerialQueue::liveCount() { return gLiveQueues.load(std::memory_order_relaxed); }

void SerialQueue::post(std::function<void()> task) {
  {
    MutexGuard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
  }
  Workers::get().ready(shared_from_this());
}

void SerialQueue::postAfter(int64_t ms, std::function<void()> task) {
  const int64_t due = monotonicMs() + ms;
  {
    MutexGuard lock(mutex_);
    delayed_.emplace(due, std::move(task));
  }
  hasTimers_.store(true, std::memory_order_release);
  Workers::get().at(due, this, weak_from_this());
}

void SerialQueue::postDue(int64_t nowMs) {
  {
    MutexGuard lock(mutex_);
    auto end = delayed_.upper_bound(nowMs);
    if (end == delayed_.begin()) return;
    for (auto it = delayed_.begin(); it != end; ++it) tasks_.push_back(std::move(it->second));
    delayed_.erase(delayed_.begin(), end);
    if (scheduled_) return;
    scheduled_ = true;
  }
  Workers::get().ready(shared_from_this());
}

void SerialQueue::drain() {
  while (true) {
    std::function<void()> task;
    {
      MutexGuard lock(mutex_);
      if (tasks_.empty()) {
        scheduled_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace binder_host::internal
