// The process-wide state of the runtime and the ABinderProcess_* calls.
#include "process/Process.h"

#include <android/binder_host.h>
#include <android/binder_process.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/Export.h"

namespace binder_host::internal {

Process& Process::get() {
  static Process* process = new Process();
  return *process;
}

Process::Process() {
  size_t got = 0;
  while (got < token_.size()) {
    const ssize_t n = ::getrandom(token_.data() + got, token_.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
}

uint32_t Process::maxThreads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxThreads_;
}

void Process::setMaxThreads(uint32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxThreads_ = std::max<uint32_t>(count, 1);
}

bool Process::poolStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return poolStarted_;
}

uint32_t Process::servedConnectionsPerSession() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::min<uint32_t>(maxThreads_, 4);
}

void Process::startPool() {
  std::vector<std::shared_ptr<Session>> dialled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (poolStarted_) return;
    poolStarted_ = true;
    for (const auto& [key, session] : sessions_) {
      if (key.first) dialled.push_back(session);
    }
  }
  // Sessions made before the pool: let their servers call us from now on.
  const uint32_t count = servedConnectionsPerSession();
  for (const auto& session : dialled) session->offerServedConnections(count);
}

std::shared_ptr<Session> Process::session(bool dialer, const ProcessToken& peerToken,
                                          const ucred& peer, const std::string& servicePath,
                                          uint32_t maxCallers, bool* created) {
  std::lock_guard<std::mutex> lock(mutex_);
  *created = false;
  auto& slot = sessions_[{dialer, peerToken}];
  if (slot != nullptr && !slot->dead()) {
    if (slot->peer().pid != peer.pid || slot->peer().uid != peer.uid) return nullptr;
    return slot;
  }
  slot = std::make_shared<Session>(dialer, peerToken, peer, servicePath, maxCallers);
  *created = true;
  return slot;
}

void Process::removeSession(const Session* session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find({session->dialer(), session->peerToken()});
  if (it != sessions_.end() && it->second.get() == session) sessions_.erase(it);
}

size_t Process::sessionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

void Process::runLater(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(tasksMutex_);
  tasks_.push_back(std::move(task));
  if (!runnerStarted_) {
    runnerStarted_ = true;
    startDetachedThread([this] { runTasks(); });
  }
  tasksChanged_.notify_one();
}

void Process::runTasks() {
  std::unique_lock<std::mutex> lock(tasksMutex_);
  while (true) {
    tasksChanged_.wait(lock, [this] { return !tasks_.empty(); });
    std::vector<std::function<void()>> batch;
    batch.swap(tasks_);
    lock.unlock();
    for (auto& task : batch) task();
    batch.clear();  // what the tasks held goes here, outside the lock
    lock.lock();
  }
}

void startDetachedThread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace binder_host::internal

using binder_host::internal::Process;

BINDER_API bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
  Process::get().setMaxThreads(numThreads);
  return true;
}

BINDER_API void ABinderProcess_startThreadPool(void) { Process::get().startPool(); }

BINDER_API void ABinderProcess_joinThreadPool(void) {
  Process::get().startPool();
  // Calls run on the threads of their connections; this thread joins them by waiting
  // for ever, as a pool thread does between calls.
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  while (true) never.wait(lock);
}

BINDER_API bool ABinderProcess_isThreadPoolStarted(void) { return Process::get().poolStarted(); }

BINDER_API size_t ABinderHost_liveSessionCount(void) { return Process::get().sessionCount(); }
