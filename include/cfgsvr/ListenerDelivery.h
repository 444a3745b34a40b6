// Delivery of callbacks to listeners off the threads of the calls that cause them: each
// listener has its own ordered queue with a bounded backlog, and a small set of delivery
// threads shared by every queue of one list drains them, one callback of a queue at a
// time. A listener whose callback stays stuck past a deadline, or whose backlog
// overflows, is dropped: its queued callbacks are discarded and the list is told once.
// Header-only, on the standard library and the binder's status values, and where the
// runtime has them (a host), its call deadlines.
#pragma once

#include <android/binder_status.h>
#include <sys/types.h>
#include <syslog.h>

// 1 where the runtime gives calls a deadline; a build may set it to 0 to deliver as a
// device does.
#ifndef CFGSVR_LISTENER_CALL_DEADLINE
#if __has_include(<android/binder_host_config.h>)
#define CFGSVR_LISTENER_CALL_DEADLINE 1
#else
#define CFGSVR_LISTENER_CALL_DEADLINE 0
#endif
#endif
#if CFGSVR_LISTENER_CALL_DEADLINE
#include <android/binder_host_config.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cfgsvr {

// How a listener list delivers and what it holds. The defaults suit a server on a device;
// fromEnvironment() lets an operator (or a test) change them without a rebuild.
struct ListenerOptions {
  // Callbacks queued for one listener and not yet begun; the next one drops the listener.
  size_t maxBacklog = 256;
  // A callback that has not returned after this long drops its listener. Where the
  // runtime has call deadlines it is the deadline of each callback's call.
  std::chrono::milliseconds stuckAfter{5000};
  // Where the runtime has call deadlines: a callback still going after this long gives
  // its thread's place to a new one, and the other listeners of its process wait until
  // it ends. A device has no use for it.
  std::chrono::milliseconds slowAfter{10};
  // Listeners that one client process may have in one list; the next is refused.
  size_t maxPerProcess = 1000;
  // Threads that drain the queues of one list.
  size_t deliveryThreads = 4;
  // Threads still inside a long call (one past slowAfter where calls have deadlines, of a
  // dropped listener where they have not) that are replaced so delivery to the others
  // goes on; past this many, delivery shares the threads that are left.
  size_t maxStuckThreads = 32;

  // The defaults, with each of these set in the environment taken instead (a positive
  // decimal number; anything else leaves the default):
  //   CFGSVR_LISTENER_DEADLINE_MS      stuckAfter, in milliseconds
  //   CFGSVR_LISTENER_BACKLOG          maxBacklog
  //   CFGSVR_LISTENERS_PER_PROCESS     maxPerProcess
  static ListenerOptions fromEnvironment() {
    ListenerOptions options;
    auto number = [](const char* name, uint64_t fallback) -> uint64_t {
      const char* text = std::getenv(name);
      if (text == nullptr || *text == '\0') return fallback;
      char* end = nullptr;
      const unsigned long long value = std::strtoull(text, &end, 10);
      if (*end != '\0' || value == 0 || value > (uint64_t{1} << 40) || *text == '-')
        return fallback;
      return value;
    };
    options.stuckAfter = std::chrono::milliseconds(
        number("CFGSVR_LISTENER_DEADLINE_MS", static_cast<uint64_t>(options.stuckAfter.count())));
    options.maxBacklog = static_cast<size_t>(number("CFGSVR_LISTENER_BACKLOG", options.maxBacklog));
    options.maxPerProcess =
        static_cast<size_t>(number("CFGSVR_LISTENERS_PER_PROCESS", options.maxPerProcess));
    return options;
  }
};

namespace internal {

// Whether the runtime gives calls a deadline, which the delivery threads then set.
constexpr bool kRuntimeCallDeadline = CFGSVR_LISTENER_CALL_DEADLINE != 0;

// At most a burst of lines per window; what is held back is counted and said with the
// next line let through, so a flood of dropped listeners cannot flood the log.
class RateLimitedLog {
 public:
  void warning(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    size_t held;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (now - windowStart_ > kWindow) {
        windowStart_ = now;
        linesInWindow_ = 0;
      }
      if (linesInWindow_ == kBurst) {
        ++held_;
        return;
      }
      ++linesInWindow_;
      held = held_;
      held_ = 0;
    }
    if (held == 0) {
      syslog(LOG_WARNING, "%s", text.c_str());
    } else {
      syslog(LOG_WARNING, "%s (and %zu more like it not logged)", text.c_str(), held);
    }
  }

 private:
  static constexpr std::chrono::seconds kWindow{10};
  static constexpr size_t kBurst = 5;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point windowStart_{};  // guarded by mutex_
  size_t linesInWindow_ = 0;                             // guarded by mutex_
  size_t held_ = 0;                                      // guarded by mutex_
};

// Why a queue was dropped.
enum class DropReason { kStuck, kBacklog, kDied };

// One listener's queue. Made by the list, drained by the delivery threads.
struct DeliveryQueue {
  std::deque<std::function<void()>> tasks;  // guarded by the delivery's mutex
  // guarded by the delivery's mutex: in the ready line, waiting behind its process or
  // running
  bool scheduled = false;
  bool dropped = false;  // guarded by the delivery's mutex: takes nothing more
  // The process taken to hold the listener (the one that added it), or 0 for none known
  // or this process: the queues of one process wait behind its slow call. Set before the
  // first post, then only read.
  pid_t process = 0;
  // Told once, without any lock, when the delivery drops the queue (stuck or backlog).
  std::function<void(DropReason)> onDropped;  // set before the first post, then only read
};

// The delivery threads of one list and the line of queues that have work.
//
// Where the runtime gives calls a deadline (the host's binder_host_config.h), each
// callback runs with stuckAfter as its thread's call deadline: a listener that does not
// answer costs its call that long, then the call fails with STATUS_TIMED_OUT and the
// listener is dropped. A call still going after slowAfter gives up its thread's place:
// another thread is started to serve the other queues (at most maxStuckThreads such
// threads at once), and the waiting one ends when its call does. Meanwhile the other
// queues of that listener's process wait aside, and then go one at a time until one
// answers: a stopped process holds one thread, however many listeners it has. Without a
// call deadline (a device), a thread is replaced only once its callback is past
// stuckAfter, and it may stay in the call until the listener's process lets it go.
class Delivery {
 public:
  using Tasks = std::deque<std::function<void()>>;
  explicit Delivery(const ListenerOptions& options) : options_(options) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < (options_.deliveryThreads == 0 ? 1 : options_.deliveryThreads); ++i) {
      startWorker();
    }
    watchdog_ = std::thread([this] { watch(); });
  }
  // Discards what is queued, waits for callbacks that are running and ends the threads. A
  // callback that is stuck holds this up until it returns: with a call deadline, that is
  // at most stuckAfter.
  ~Delivery() {
    std::vector<std::thread> threads;
    std::vector<Tasks> discarded;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      for (auto& queue : ready_) discarded.push_back(discardLocked(*queue));
      ready_.clear();
      for (auto& process : held_) {
        for (auto& queue : process.second.waiting) discarded.push_back(discardLocked(*queue));
        process.second.waiting.clear();
      }
    }
    discarded.clear();
    work_.notify_all();
    watchdogWake_.notify_all();
    watchdog_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& worker : workers_) threads.push_back(std::move(worker->thread));
    }
    for (std::thread& t : threads) t.join();
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Whether callbacks run with the runtime's call deadline.
  static constexpr bool kCallsHaveDeadline = kRuntimeCallDeadline;

  enum class Posted { kQueued, kRefused, kOverflowed };
  // Queues task behind the queue's earlier ones. kRefused when the queue is dropped
  // already; kOverflowed when its backlog is full: then the queue is dropped now and the
  // caller, which knows the listener, tells the list.
  Posted post(const std::shared_ptr<DeliveryQueue>& queue, std::function<void()> task) {
    Tasks discarded;  // released after the lock: their captures hold listeners
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || queue->dropped) return Posted::kRefused;
    if (queue->tasks.size() >= options_.maxBacklog) {
      discarded = discardLocked(*queue);
      return Posted::kOverflowed;
    }
    queue->tasks.push_back(std::move(task));
    ++pending_;
    if (!queue->scheduled) {
      queue->scheduled = true;
      ready_.push_back(queue);
      work_.notify_one();
    }
    return Posted::kQueued;
  }

  // Discards what the queue holds and takes nothing more into it. A callback of it that
  // is running finishes.
  void drop(DeliveryQueue& queue) {
    Tasks discarded;
    std::lock_guard<std::mutex> lock(mutex_);
    discarded = discardLocked(queue);
  }

  // Waits until nothing is queued or running, up to timeout; true when that came.
  bool waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return pending_ == 0 && running_ == 0; });
  }

  // The delivery threads there are now, the watchdog's included: at most
  // deliveryThreads + maxStuckThreads + 1.
  size_t threadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size() + 1;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Worker {
    std::thread thread;
    std::shared_ptr<DeliveryQueue> current;  // guarded by mutex_: the queue it runs for
    Clock::time_point since;                 // guarded by mutex_
    bool retired = false;  // guarded by mutex_: replaced while stuck; ends after its callback
    bool slow = false;     // guarded by mutex_: its callback has run past slowAfter
    pid_t holds = 0;       // guarded by mutex_: the process whose queues wait for its call
    bool finished = false;  // guarded by mutex_: out of its loop, done with this struct
  };
  // The queues of a process with a call past slowAfter, or one that ran out its deadline.
  struct HeldProcess {
    size_t calls = 0;  // its calls running that the others wait for
    std::deque<std::shared_ptr<DeliveryQueue>> waiting;
  };

  void startWorker() {  // mutex_ held
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    worker->thread = std::thread([this, self] { work(self); });
    workers_.push_back(std::move(worker));
  }

  // Gives the queue's tasks to the caller, who lets them go after unlocking: their
  // captures hold listeners and results awaited.
  Tasks discardLocked(DeliveryQueue& queue) {
    pending_ -= queue.tasks.size();
    queue.dropped = true;
    Tasks discarded;
    discarded.swap(queue.tasks);
    if (pending_ == 0 && running_ == 0) idle_.notify_all();
    return discarded;
  }

  // Runs one task with the list's deadline on this thread's calls, the thread's own
  // setting put back after.
  void run(std::function<void()>& task) {
#if CFGSVR_LISTENER_CALL_DEADLINE
    const auto ms = options_.stuckAfter.count();
    const int32_t before = ABinderHost_setCallTimeout(
        ms <= 0 ? 1 : ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms));
    task();
    ABinderHost_setCallTimeout(before);
#else
    task();
#endif
  }

  // Whether the queue must wait aside for a slow call of its process; a queue of a held
  // process that nobody waits for goes, alone, to see whether its process answers.
  bool waitsForItsProcessLocked(const std::shared_ptr<DeliveryQueue>& queue, Worker* self) {
    if (!kCallsHaveDeadline || queue->process == 0) return false;
    auto held = held_.find(queue->process);
    if (held == held_.end()) return false;
    if (held->second.calls == 0) {
      ++held->second.calls;
      self->holds = queue->process;
      return false;
    }
    held->second.waiting.push_back(queue);
    return true;
  }

  // The call of self has ended, answered or not. An answer lets the queues that waited
  // for the process go; a deadline run out lets one of them go, to try the process again.
  void releaseProcessLocked(Worker* self, bool answered) {
    const pid_t process = self->holds;
    self->holds = 0;
    auto held = held_.find(process);
    if (held == held_.end()) return;
    --held->second.calls;
    auto& waiting = held->second.waiting;
    if (answered) {
      // Back at the front: they have waited their turn.
      for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) ready_.push_front(*it);
      held_.erase(held);
      work_.notify_all();
    } else if (held->second.calls == 0) {
      if (waiting.empty()) {
        held_.erase(held);
        return;
      }
      ready_.push_front(waiting.front());
      waiting.pop_front();
      work_.notify_one();
    }
  }

  void work(Worker* self) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      work_.wait(lock, [this, self] { return closed_ || self->retired || !ready_.empty(); });
      if (closed_ || self->retired) break;
      std::shared_ptr<DeliveryQueue> queue = std::move(ready_.front());
      ready_.pop_front();
      if (queue->tasks.empty()) {  // dropped meanwhile
        queue->scheduled = false;
        continue;
      }
      if (waitsForItsProcessLocked(queue, self)) continue;
      std::function<void()> task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      --pending_;
      ++running_;
      self->current = queue;
      self->since = Clock::now();
      self->slow = false;
      if (self->since + firstCheck() < watchdogNext_) watchdogWake_.notify_all();
      lock.unlock();
      run(task);
      task = nullptr;  // its captures go outside the lock
      const auto took = Clock::now() - self->since;
      lock.lock();
      self->current = nullptr;
      --running_;
      // With a call deadline, a call that took it has failed for it: the listener did not
      // answer in time. The watchdog may have seen to that already.
      Tasks discarded;
      const bool stuckNow = kCallsHaveDeadline && !queue->dropped && took >= options_.stuckAfter;
      if (stuckNow) discarded = discardLocked(*queue);
      if (self->holds != 0) releaseProcessLocked(self, !queue->dropped && !stuckNow);
      // One callback per turn, so a busy listener shares the threads with the others.
      if (!queue->tasks.empty() && !queue->dropped && !closed_) {
        ready_.push_back(queue);
        work_.notify_one();
      } else {
        queue->scheduled = false;
      }
      if (pending_ == 0 && running_ == 0) idle_.notify_all();
      if (stuckNow) {
        lock.unlock();
        discarded.clear();
        if (queue->onDropped) queue->onDropped(DropReason::kStuck);
        lock.lock();
      }
      queue = nullptr;
      if (self->retired) break;
    }
    // The last touch of self: a retired worker may be joined and freed once it is set
    // and the lock let go.
    const bool retired = self->retired;
    self->finished = true;
    if (retired) watchdogWake_.notify_all();  // to be joined
  }

  // How long after its start a callback is first looked at.
  std::chrono::milliseconds firstCheck() const {
    return kCallsHaveDeadline ? std::min(options_.slowAfter, options_.stuckAfter)
                              : options_.stuckAfter;
  }

  // Drops the queues whose callback has run past the deadline, and puts a new thread in
  // place of each thread so held (with a call deadline: of each past slowAfter) while
  // the replaced ones stay under their bound.
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closed_) {
      const auto now = Clock::now();
      std::vector<std::shared_ptr<DeliveryQueue>> stuck;
      std::vector<Tasks> discarded;
      size_t replacements = 0;
      Clock::time_point next = Clock::time_point::max();
      for (auto& worker : workers_) {
        if (worker->current == nullptr) continue;
        const std::shared_ptr<DeliveryQueue>& queue = worker->current;
        if (kCallsHaveDeadline && !worker->slow) {
          if (now - worker->since >= options_.slowAfter) {
            worker->slow = true;
            holdProcessLocked(*worker);
            replacements += retireLocked(*worker);
          } else {
            next = std::min(next, worker->since + options_.slowAfter);
          }
        }
        if (queue->dropped) continue;
        if (now - worker->since <= options_.stuckAfter) {
          next = std::min(next, worker->since + options_.stuckAfter + std::chrono::milliseconds(1));
          continue;
        }
        stuck.push_back(queue);
        discarded.push_back(discardLocked(*queue));
        if (!kCallsHaveDeadline) replacements += retireLocked(*worker);
      }
      // Started after the loop: a new worker joins workers_, which the loop walks.
      for (; replacements > 0; --replacements) startWorker();
      const bool reaped = reapLocked();
      if (!stuck.empty()) {
        lock.unlock();
        discarded.clear();
        for (auto& queue : stuck) {
          if (queue->onDropped) queue->onDropped(DropReason::kStuck);
        }
        lock.lock();
        continue;  // the workers may have changed meanwhile
      }
      if (reaped) continue;  // likewise
      if (closed_) break;
      watchdogNext_ = next;
      if (next == Clock::time_point::max()) {
        watchdogWake_.wait(lock);
      } else {
        watchdogWake_.wait_until(lock, next);
      }
      watchdogNext_ = Clock::time_point{};
    }
  }

  // A slow call of a listener of another process: the other queues of that process wait
  // until it ends.
  void holdProcessLocked(Worker& worker) {
    const pid_t process = worker.current->process;
    if (process == 0 || worker.holds != 0) return;
    ++held_[process].calls;
    worker.holds = process;
  }

  // Lets a worker in a long call end after it and counts it, while the bound allows; 1
  // when it must be replaced.
  size_t retireLocked(Worker& worker) {
    if (worker.retired || stuckThreads_ >= options_.maxStuckThreads) return 0;
    worker.retired = true;
    ++stuckThreads_;
    return 1;
  }

  // Joins retired threads that have come back from their stuck callback; true when it
  // joined any (and so let go of the lock meanwhile).
  bool reapLocked() {
    bool reaped = false;
    for (auto it = workers_.begin(); it != workers_.end();) {
      Worker& worker = **it;
      if (worker.retired && worker.finished) {
        // A finished worker only returns from its thread now; joining takes that long.
        std::thread thread = std::move(worker.thread);
        it = workers_.erase(it);
        --stuckThreads_;
        mutex_.unlock();
        thread.join();
        mutex_.lock();
        reaped = true;
        it = workers_.begin();  // the list may have changed meanwhile
      } else {
        ++it;
      }
    }
    return reaped;
  }

  const ListenerOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::condition_variable watchdogWake_;
  std::deque<std::shared_ptr<DeliveryQueue>> ready_;  // guarded by mutex_: queues with work
  std::map<pid_t, HeldProcess> held_;                 // guarded by mutex_
  std::vector<std::unique_ptr<Worker>> workers_;      // guarded by mutex_
  size_t pending_ = 0;       // guarded by mutex_: callbacks queued in every queue
  size_t running_ = 0;       // guarded by mutex_
  size_t stuckThreads_ = 0;  // guarded by mutex_: retired threads not yet joined
  bool closed_ = false;      // guarded by mutex_
  // guarded by mutex_: when the watchdog wakes by itself next; before now while it runs
  Clock::time_point watchdogNext_{};
  std::thread watchdog_;
};

}  // namespace internal

// The result of one callback that answers, awaited by a server that wants it. Ready when
// the callback has returned, or when its listener was dropped before it ran (then with
// STATUS_DEAD_OBJECT). Copies share the one result.
template <typename T>
class Reply {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;           // guarded by mutex
    int32_t status = STATUS_OK;  // guarded by mutex: or why there is no value
    std::string message;         // guarded by mutex: the callback's status, described
    T value{};                   // guarded by mutex
  };

  Reply() = default;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Waits until the result is there or the deadline passes; true when it is there.
  bool waitUntil(std::chrono::steady_clock::time_point deadline) const {
    if (state_ == nullptr) return true;
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->ready.wait_until(lock, deadline, [this] { return state_->done; });
  }
  bool ready() const {
    if (state_ == nullptr) return true;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done;
  }
  // STATUS_OK with a value; the callback's failure, STATUS_DEAD_OBJECT when it never ran,
  // or STATUS_TIMED_OUT while it is not ready.
  int32_t status() const {
    if (state_ == nullptr) return STATUS_DEAD_OBJECT;  // never queued
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done ? state_->status : STATUS_TIMED_OUT;
  }
  // The value, once status() is STATUS_OK; a default value otherwise.
  T value() const {
    if (state_ == nullptr) return T{};
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done && state_->status == STATUS_OK ? state_->value : T{};
  }

 private:
  std::shared_ptr<State> state_;
};

namespace internal {

// Completes a reply once: with the callback's result, or, when the task that owns it is
// discarded unrun, with STATUS_DEAD_OBJECT.
template <typename T>
class ReplySetter {
 public:
  explicit ReplySetter(std::shared_ptr<typename Reply<T>::State> state)
      : state_(std::move(state)) {}
  ReplySetter(ReplySetter&& other) noexcept = default;
  ReplySetter(const ReplySetter&) = delete;  // std::function needs copies: held by shared_ptr
  ~ReplySetter() {
    set(STATUS_DEAD_OBJECT, "the listener was dropped before the callback ran", T{});
  }

  void set(int32_t status, std::string message, T value) {
    if (state_ == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (!state_->done) {
        state_->done = true;
        state_->status = status;
        state_->message = std::move(message);
        state_->value = std::move(value);
      }
    }
    state_->ready.notify_all();
    state_ = nullptr;
  }

 private:
  std::shared_ptr<typename Reply<T>::State> state_;
};

}  // namespace internal
}  // namespace cfgsvr
