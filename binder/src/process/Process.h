// What the runtime keeps for the whole process: its token, its thread pool and loops,
// and its sessions with other processes.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/Mutex.h"
#include "process/EventLoop.h"
#include "sessions/Session.h"
#include "sessions/SessionHost.h"

namespace binder_host::internal {

class Process final : public SessionHost {
 public:
  // Made at first use and never destroyed: threads of the runtime may still use it while
  // the process exits.
  static Process& get();

  // Random, unguessable: names this process to its peers.
  const ProcessToken& token() const override { return token_; }

  uint32_t maxThreads() const override;
  void setMaxThreads(uint32_t count);
  bool poolStarted() const override { return pool_.started(); }
  bool poolHasIdleThread() const override { return pool_.hasIdleThread(); }
  bool poolWorkWaiting() const override { return pool_.workWaiting(); }
  void startPool();
  [[noreturn]] void joinPool();
  uint32_t servedConnectionsPerSession() const override;

  void serveOnPool(const std::shared_ptr<Session>& session,
                   const std::shared_ptr<Connection>& connection) override;
  void runOnPool(std::function<void()> task) override { pool_.post(std::move(task)); }
  void watchOnLoop(const std::shared_ptr<Session>& session,
                   const std::shared_ptr<Connection>& connection) override;
  void drainOnLoop(const std::shared_ptr<Session>& session,
                   const std::shared_ptr<Connection>& connection) override;
  void sessionEnded(const Session* session) override;

  ControlLoop& loop() { return loop_; }

  // The session a connection with this hello joins or makes, on the accepting side. Null
  // when a live session of that id belongs to another process (a token alone never lets
  // a process into someone else's session), or when joining needs a live session and
  // there is none.
  std::shared_ptr<Session> acceptedSession(const ProcessToken& token, const SessionId& id,
                                           const ucred& peer, bool mayCreate, AIBinder* root,
                                           bool* created);
  // A live session dialled to servicePath, pinned for a lookup; null when there is none.
  std::shared_ptr<Session> pinnedSessionFor(const std::string& servicePath);
  // Records a session this process dialled.
  void addDialled(const std::shared_ptr<Session>& session);
  // Lookups that dial hold this, so two of them do not make two sessions with one server.
  Mutex& dialMutex() { return dialMutex_; }
  size_t sessionCount() const;

 private:
  Process();
  bool onHello(const std::shared_ptr<Connection>& connection, ReceivedMessage* hello,
               AIBinder* root);

  ProcessToken token_{};
  PoolLoop pool_;
  ControlLoop loop_;
  mutable Mutex mutex_;
  uint32_t maxThreads_ BINDER_GUARDED_BY(mutex_) = 15;
  std::map<std::pair<ProcessToken, SessionId>, std::shared_ptr<Session>> accepted_
      BINDER_GUARDED_BY(mutex_);
  std::map<SessionId, std::shared_ptr<Session>> dialled_ BINDER_GUARDED_BY(mutex_);
  std::map<std::string, std::weak_ptr<Session>> byPath_ BINDER_GUARDED_BY(mutex_);
  Mutex dialMutex_;
  // Where the last reference to an ended session goes.
  const std::shared_ptr<SerialQueue> ended_ = SerialQueue::make();
};

}  // namespace binder_host::internal
