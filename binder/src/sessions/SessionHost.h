// What a session needs of the process around it, as an interface: sessions lie below the
// process layer and never include it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace binder_host::internal {

class Connection;
class Session;

using ProcessToken = std::array<uint8_t, 16>;
// Names one session among those of a pair of processes; chosen at random by the dialler
// when it makes the session, never reused.
using SessionId = std::array<uint8_t, 16>;

class SessionHost {
 public:
  virtual const ProcessToken& token() const = 0;
  // The connections this process takes from one peer to call it on.
  virtual uint32_t maxThreads() const = 0;
  virtual bool poolStarted() const = 0;
  // A thread of the pool waits for events: the others may take their time.
  virtual bool poolHasIdleThread() const = 0;
  // A connection or task waits for a thread of the pool (one look, without waiting).
  virtual bool poolWorkWaiting() const = 0;
  // Connections a client with a pool offers each server to call it on.
  virtual uint32_t servedConnectionsPerSession() const = 0;
  // From now on the process's pool reads connection and runs what arrives on it.
  virtual void serveOnPool(const std::shared_ptr<Session>& session,
                           const std::shared_ptr<Connection>& connection) = 0;
  // A thread of the process's pool runs task, once one is free; only once poolStarted().
  virtual void runOnPool(std::function<void()> task) = 0;
  // The runtime's own loop reads connection: a connection that only tells of the peer's
  // death (and carries releases).
  virtual void watchOnLoop(const std::shared_ptr<Session>& session,
                           const std::shared_ptr<Connection>& connection) = 0;
  // The runtime's own loop reads connection until the replies that calls gave up waiting
  // for have come (Session::drainReady), then gives it back to the session.
  virtual void drainOnLoop(const std::shared_ptr<Session>& session,
                           const std::shared_ptr<Connection>& connection) = 0;
  // The session has ended or closed: forget it.
  virtual void sessionEnded(const Session* session) = 0;

 protected:
  ~SessionHost() = default;
};

}  // namespace binder_host::internal
