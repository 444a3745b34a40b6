// What the runtime keeps for the whole process: its token, its thread pool settings, its
// sessions with other processes, and the runtime's own thread for death notifications
// and for work that must not run on a caller's thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sessions/Session.h"

namespace binder_host::internal {

class Process {
 public:
  // Made at first use and never destroyed: threads of the runtime may still use it while
  // the process exits.
  static Process& get();

  // Random, unguessable: names this process to its peers.
  const ProcessToken& token() const { return token_; }

  uint32_t maxThreads() const;
  void setMaxThreads(uint32_t count);
  bool poolStarted() const;
  void startPool();
  // Connections a client with a pool offers each server to call it on.
  uint32_t servedConnectionsPerSession() const;

  // The session with peer in the given role, made (with the connection's peer
  // credentials) if there is none yet. Null when a live session of that token belongs to
  // another process: a token alone never lets a process into someone else's session.
  std::shared_ptr<Session> session(bool dialer, const ProcessToken& peerToken, const ucred& peer,
                                   const std::string& servicePath, uint32_t maxCallers,
                                   bool* created);
  void removeSession(const Session* session);
  size_t sessionCount() const;

  // Runs task on the runtime's thread, in order, after the current one.
  void runLater(std::function<void()> task);

 private:
  Process();
  void runTasks();

  ProcessToken token_{};
  mutable std::mutex mutex_;
  uint32_t maxThreads_ = 15;  // guarded by mutex_
  bool poolStarted_ = false;  // guarded by mutex_
  // guarded by mutex_; key: dialer flag and the peer's token
  std::map<std::pair<bool, ProcessToken>, std::shared_ptr<Session>> sessions_;

  std::mutex tasksMutex_;
  std::condition_variable tasksChanged_;
  std::vector<std::function<void()>> tasks_;  // guarded by tasksMutex_
  bool runnerStarted_ = false;                // guarded by tasksMutex_
};

// Starts a thread of the runtime that nobody joins.
void startDetachedThread(std::function<void()> body);

}  // namespace binder_host::internal
