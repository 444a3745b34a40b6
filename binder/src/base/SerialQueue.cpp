// The workers behind every serial queue: a ready list of queues and a list of timed tasks.
#include "base/SerialQueue.h"

#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "base/Log.h"

namespace binder_host::internal {
namespace {

// Runs all serial queues on a few shared, detached threads. A post puts its queue on the ready
// list unless it is already scheduled; a worker takes the queue off and drains it with the
// workers' lock released. A timed task waits in a map ordered by due time, and a worker then posts
// it to its queue like any other, so it still takes its turn there.
class Workers {
 public:
  static Workers& get() {
    static Workers* workers = new Workers();  // never destroyed: workers may outlive main
    return *workers;
  }

  void ready(std::shared_ptr<SerialQueue> queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(std::move(queue));
    wakeOrStartLocked();
  }

  void at(int64_t dueMs, std::weak_ptr<SerialQueue> queue, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    timed_.emplace(dueMs, Timed{std::move(queue), std::move(task)});
    wakeOrStartLocked();
  }

 private:
  struct Timed {
    std::weak_ptr<SerialQueue> queue;
    std::function<void()> task;
  };

  void wakeOrStartLocked() {
    if (idle_ > 0) {
      changed_.notify_one();
      return;
    }
    // At the limit with nobody idle, nothing is lost: a busy worker looks at both lists again
    // before it sleeps.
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
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      const int64_t now = monotonicMs();
      while (!timed_.empty() && timed_.begin()->first <= now) {
        Timed due = std::move(timed_.begin()->second);
        timed_.erase(timed_.begin());
        if (auto queue = due.queue.lock()) {
          // post may call ready(), which takes this same mutex, so holding it here would deadlock.
          lock.unlock();
          queue->post(std::move(due.task));
          due.task = nullptr;  // what it held goes outside the lock
          lock.lock();
        }
      }
      if (!ready_.empty()) {
        std::shared_ptr<SerialQueue> queue = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        queue->drain();
        // This may be the last reference, so the queue is let go before the lock is taken again.
        queue.reset();
        lock.lock();
        continue;
      }
      ++idle_;
      if (timed_.empty()) {
        changed_.wait(lock);
      } else {
        // The first entry is due later than now, so the wait is positive: due at 5200 with now at
        // 5000 sleeps 200 ms. An earlier task added meanwhile notifies an idle worker, which works
        // out its wait afresh.
        changed_.wait_for(lock, std::chrono::milliseconds(timed_.begin()->first - now));
      }
      --idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<SerialQueue>> ready_;  // guarded by mutex_
  std::multimap<int64_t, Timed> timed_;             // guarded by mutex_
  int started_ = 0;                                 // guarded by mutex_
  int idle_ = 0;                                    // guarded by mutex_
  RateLimitedLog log_;
};

}  // namespace

void SerialQueue::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    // One ready entry serves any number of posts, so no two workers drain the same queue at once;
    // the order of tasks rests on this.
    if (scheduled_) return;
    scheduled_ = true;
  }
  Workers::get().ready(shared_from_this());
}

void SerialQueue::postAfter(int64_t ms, std::function<void()> task) {
  // The weak reference does not keep the queue alive: if it is gone by the due time, the task is
  // dropped unrun.
  Workers::get().at(monotonicMs() + ms, weak_from_this(), std::move(task));
}

void SerialQueue::drain() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) {
        // Cleared under the lock that saw the queue empty: a later post finds false and schedules
        // the queue again, so no task is stranded.
        scheduled_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the queue unlocked, so a task may post to its own queue.
    task();
  }
}

}  // namespace binder_host::internal
