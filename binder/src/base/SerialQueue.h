// Work that must not run on a caller's thread (death notifications, destructors of objects
// a peer let go of, messages owed to a peer), run in order per queue on a few threads of
// the runtime's own. A slow task delays only the tasks of its own queue while another
// worker is free.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "base/Mutex.h"

namespace binder_host::internal {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  static std::shared_ptr<SerialQueue> make() { return std::shared_ptr<SerialQueue>(new SerialQueue()); }
  // What is still queued or delayed goes with the queue, unrun.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Runs task after every task posted before it.
  void post(std::function<void()> task);
  // Posts task once ms milliseconds have passed. The queue keeps it until then: a queue
  // that goes first takes it along, and the workers' timer holds nothing of it.
  void postAfter(int64_t ms, std::function<void()> task);

  // Runs the queued tasks; called by a worker.
  void drain();
  // Posts the delayed tasks due by nowMs; called by a worker.
  void postDue(int64_t nowMs);

  // Queues alive in the process, for tests.
  static size_t liveCount();

  // Workers the runtime may start for all queues together.
  static constexpr int kMaxWorkers = 3;

 private:
  SerialQueue();

  Mutex mutex_;
  std::deque<std::function<void()>> tasks_ BINDER_GUARDED_BY(mutex_);
  bool scheduled_ BINDER_GUARDED_BY(mutex_) = false;  // on the ready list or draining
  std::multimap<int64_t, std::function<void()>> delayed_ BINDER_GUARDED_BY(mutex_);  // by due time
  std::atomic<bool> hasTimers_{false};  // the workers' timer may name this queue
};

}  // namespace binder_host::internal
