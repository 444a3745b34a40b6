// Sessions: their connections, calls to the peer's objects, and their end, whether the
// peer went or nobody uses the session any more.
#include "sessions/Session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "parcels/Parcel.h"
#include "sessions/CallDeadline.h"
#include "sessions/Hello.h"

namespace binder_host::internal {

thread_local const ServingFrame* tServing = nullptr;
extern thread_local int tServingDepth;

const char* sendFailure(binder_status_t status) {
  if (status == STATUS_DEAD_OBJECT) return kPeerClosed;
  if (status == STATUS_TIMED_OUT) {
    static const std::string timedOut = "peer read nothing of a reply for " +
                                        std::to_string(replyTimeoutMs()) + " ms";
    return timedOut.c_str();
  }
  return "send failed";
}

Session::Session(SessionHost& host, bool dialer, const ProcessToken& peerToken,
                 const SessionId& id, const ucred& peer, std::string servicePath,
                 uint32_t maxCallerConnections, StrongRef root)
    : host_(host),
      dialer_(dialer),
      peerToken_(peerToken),
      id_(id),
      peer_(peer),
      servicePath_(std::move(servicePath)),
      maxCallers_(std::max<uint32_t>(maxCallerConnections, 1)),
      tasks_(SerialQueue::make()),
      root_(std::move(root)) {}

Session::~Session() = default;

bool Session::pin() {
  FutexGuard lock(mutex_);
  if (dead()) return false;
  ++users_;
  return true;
}

void Session::unpin() {
  {
    FutexGuard lock(mutex_);
    --users_;
  }
  closeIfUnused();
}

binder_status_t Session::fetchRoot(AIBinder** root) {
  *root = nullptr;
  AParcel request;
  AParcel reply;
  if (binder_status_t s = call(kSessionHandle, kGetRootCode, &request, &reply, 0); s != STATUS_OK) {
    return s;
  }
  reply.setPosition(0);
  if (binder_status_t s = reply.readBinder(root); s != STATUS_OK) return s;
  return *root == nullptr ? STATUS_NAME_NOT_FOUND : STATUS_OK;
}

bool Session::addCallerConnection(std::shared_ptr<Connection> connection) {
  {
    FutexGuard lock(mutex_);
    if (dead() || callers_.size() >= maxCallers_) return false;
    callers_.push_back(connection);
    idle_.push_back(std::move(connection));
    idleChanged_.notify_one();
    if (pendingReleases_.empty() || flushScheduled_) return true;
    scheduleFlushLocked(0);
  }
  return true;
}

bool Session::addServedConnection(const std::shared_ptr<Connection>& connection) {
  {
    FutexGuard lock(mutex_);
    if (dead()) return false;
    served_.push_back(connection);
  }
  host_.serveOnPool(shared_from_this(), connection);
  return true;
}

bool Session::addWatchConnection(const std::shared_ptr<Connection>& connection) {
  {
    FutexGuard lock(mutex_);
    if (dead()) return false;
    watching_.push_back(connection);
    if (!dialer_ && !pendingReleases_.empty() && !flushScheduled_) scheduleFlushLocked(0);
  }
  host_.watchOnLoop(shared_from_this(), connection);
  return true;
}

void Session::removeServedConnection(Connection* connection) {
  {
    FutexGuard lock(mutex_);
    served_.erase(std::remove_if(served_.begin(), served_.end(),
                                 [connection](const auto& c) { return c.get() == connection; }),
                  served_.end());
  }
  answeredOn(connection);  // closed by the peer, which has read what came before
}

PeerCheck Session::samePeer() const {
  // A connection that joins this session goes to the user that served its first one, or
  // our hello goes nowhere: whoever serves the name now is not the peer we believed.
  const uid_t uid = peer_.uid;
  return [uid](const Connection& c) {
    return c.peer().uid == uid ? STATUS_OK : STATUS_DEAD_OBJECT;
  };
}

bool Session::dialToJoin(HelloRole role) {
  std::shared_ptr<Connection> connection;
  ReceivedMessage reply;
  Hello hello{role, false, host_.token(), id_};
  if (dialService(servicePath_, hello, dialDeadline(), &connection, &reply, samePeer()) !=
      STATUS_OK) {
    return false;
  }
  // The answer must come from the process this session talks to.
  HelloReply answer;
  const bool joined = parseHelloReply(reply, &answer) == STATUS_OK &&
                      answer.status == STATUS_OK && answer.token == peerToken_ &&
                      (role == HelloRole::kServes ? addServedConnection(connection)
                                                  : addWatchConnection(connection));
  if (!joined) connection->shutdown();
  return joined;
}

void Session::offerServedConnections(uint32_t count) {
  if (!dialer_) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (!dialToJoin(HelloRole::kServes)) return;
  }
}

void Session::watchForDeath() {
  if (!dialer_ || watched_.exchange(true)) return;
  {
    FutexGuard lock(mutex_);
    if (!served_.empty()) return;  // the pool reads already
  }
  dialToJoin(HelloRole::kWatches);
}

binder_status_t Session::acquire(std::shared_ptr<Connection>* connection, int64_t deadlineNs) {
  // The connection this thread called on last, if it is idle: a thread that keeps to one
  // connection keeps to one serving thread of the peer, and the scheduler keeps the pair
  // close; taking whichever is idle shuffles the pairs on every call. Only compared.
  thread_local const Connection* tLastConnection = nullptr;
  FutexGuard lock(mutex_);
  bool dialFailed = false;  // then wait for a connection in use rather than dial again
  while (true) {
    if (dead()) return STATUS_DEAD_OBJECT;
    if (!idle_.empty()) {
      for (auto& idle : idle_) {
        if (idle.get() == tLastConnection) {
          std::swap(idle, idle_.back());
          break;
        }
      }
      *connection = std::move(idle_.back());
      idle_.pop_back();
      tLastConnection = connection->get();
      ++busy_;
      return STATUS_OK;
    }
    if (dialer_ && !dialFailed && callers_.size() + dialing_ < maxCallers_) {
      ++dialing_;
      lock.unlock();
      std::shared_ptr<Connection> dialled;
      ReceivedMessage reply;
      Hello hello{HelloRole::kCalls, false, host_.token(), id_};
      binder_status_t status = dialService(servicePath_, hello, dialDeadline(deadlineNs), &dialled,
                                           &reply, samePeer());
      HelloReply answer;
      if (status == STATUS_OK && (parseHelloReply(reply, &answer) != STATUS_OK ||
                                  answer.status != STATUS_OK || answer.token != peerToken_)) {
        dialled->shutdown();
        status = STATUS_DEAD_OBJECT;  // somebody else serves that name now
      }
      lock.lock();
      --dialing_;
      if (status != STATUS_OK) {
        idleChanged_.notify_all();
        if (callers_.empty()) return status;
        dialFailed = true;
        continue;
      }
      if (dead()) {
        dialled->shutdown();
        return STATUS_DEAD_OBJECT;
      }
      callers_.push_back(dialled);
      ++busy_;
      *connection = std::move(dialled);
      return STATUS_OK;
    }
    // A peer with no pool offers no connection to call it on outside its own calls.
    if (callers_.empty() && dialing_ == 0) return STATUS_WOULD_BLOCK;
    ++idleWaiters_;
    if (deadlineNs == 0) {
      idleChanged_.wait(lock);
    } else {
      const int64_t left = deadlineNs - monotonicNs();
      if (left > 0) idleChanged_.wait_for(lock, std::chrono::nanoseconds(left));
    }
    --idleWaiters_;
    // Every connection carries a call (or waits for a late reply): this one gives up.
    if (deadlineNs != 0 && monotonicNs() >= deadlineNs && idle_.empty() && !dead()) {
      return STATUS_TIMED_OUT;
    }
  }
}

void Session::keepApart(std::shared_ptr<Connection> connection) {
  bool drain;
  {
    FutexGuard lock(mutex_);
    --busy_;
    drain = !dead();
    if (drain) draining_.push_back(connection);
  }
  if (drain) host_.drainOnLoop(shared_from_this(), connection);
  closeIfUnused();
}

void Session::giveBackDrained(const std::shared_ptr<Connection>& connection) {
  {
    FutexGuard lock(mutex_);
    draining_.erase(std::remove(draining_.begin(), draining_.end(), connection), draining_.end());
    if (dead()) return;
    idle_.push_back(connection);
    if (idleWaiters_ > 0) idleChanged_.notify_one();
    if (!pendingReleases_.empty() && !flushScheduled_) scheduleFlushLocked(0);
  }
}

void Session::releaseConnection(std::shared_ptr<Connection> connection) {
  {
    FutexGuard lock(mutex_);
    --busy_;
    if (!dead()) idle_.push_back(std::move(connection));
    if (idleWaiters_ > 0) idleChanged_.notify_one();
    if (!pendingReleases_.empty() && !flushScheduled_) scheduleFlushLocked(0);
    // Most calls leave the session in use (the proxy they went through is an import):
    // no second lock to find that out. Whoever ends the last use looks in turn.
    if (!unusedLocked()) return;
  }
  closeIfUnused();
}

binder_status_t Session::transact(RemoteBinder* target, transaction_code_t code,
                                  AParcel* request, AParcel* reply, binder_flags_t flags) {
  return call(target->handle(), code, request, reply, flags);
}

binder_status_t Session::call(uint64_t handle, transaction_code_t code, AParcel* request,
                              AParcel* reply, binder_flags_t flags) {
  if (dead()) return STATUS_DEAD_OBJECT;
  const int64_t deadline = callDeadlineNs();
  // A call back into a process whose call this thread is serving goes to the thread
  // that waits there for us, over the connection that call came on.
  Connection* connection = nullptr;
  for (const ServingFrame* f = tServing; f != nullptr; f = f->outer) {
    if (f->session == this) {
      connection = f->connection;
      break;
    }
  }
  std::shared_ptr<Connection> taken;
  if (connection == nullptr) {
    if (binder_status_t s = acquire(&taken, deadline); s != STATUS_OK) return s;
    connection = taken.get();
  }
  MessageHeader header;
  header.kind = MessageKind::kTransaction;
  header.code = code;
  header.flags = flags;
  header.handle = handle;
  binder_status_t status;
  bool gaveUp = false;
  try {
    // A one-way call made while serving a call, two-way or one-way (a callback a server
    // owes its listener), never waits on the peer, unless its caller set a deadline to wait
    // by: what the connection has no room for waits in its outgoing queue.
    const bool post = (flags & FLAG_ONEWAY) != 0 && deadline == 0 && tServingDepth > 0;
    status = sendParcel(connection, header, *request, true, deadline, post);
    if (status == STATUS_OK && (flags & FLAG_ONEWAY) == 0) {
      // Nothing reads a request once it has gone: its memory goes back while the peer
      // works, where the reply can take it, rather than after the answer.
      request->dropContents();
      status = awaitReply(connection, reply, deadline, &gaveUp);
    }
  } catch (const std::bad_alloc&) {
    // What was half sent or received cannot be taken back: the session ends.
    die("out of memory");
    status = STATUS_NO_MEMORY;
  }
  if (gaveUp) {
    // The reply may still come: it is read and discarded by whoever reads the connection
    // next, and a connection taken for this call carries no other call before that.
    connection->expectLateReply();
    if (taken != nullptr) {
      keepApart(std::move(taken));
      return status;
    }
  }
  if (taken != nullptr) releaseConnection(std::move(taken));
  return status;
}

bool Session::unusedLocked() const {
  return !dead() && imports_.empty() && exports_.empty() && busy_ == 0 && dialing_ == 0 &&
         users_ == 0;
}

void Session::closeIfUnused() {
  if (!dialer_) return;
  std::vector<std::shared_ptr<Connection>> callers;
  std::vector<std::shared_ptr<Connection>> others;
  {
    FutexGuard lock(mutex_);
    if (!unusedLocked()) return;
    // From here on no lookup can pin the session and nothing can be imported into it: a
    // later lookup dials a session of its own, with a new id.
    dead_.store(true, std::memory_order_release);
    callers.swap(callers_);
    others.swap(served_);
    // A connection kept apart may wait for a reply for as long as the peer is stopped:
    // its end tells the peer, and takes it off the runtime's loop.
    others.insert(others.end(), draining_.begin(), draining_.end());
    draining_.clear();
    others.insert(others.end(), watching_.begin(), watching_.end());
    watching_.clear();
    idle_.clear();
    pendingReleases_.clear();
    idleChanged_.notify_all();
  }
  host_.sessionEnded(this);
  // Tell the server, connection by connection, that this is an orderly end; without
  // waiting on it: a server that reads nothing sees the connection close instead.
  MessageHeader close;
  close.kind = MessageKind::kCloseConnection;
  for (const auto& connection : callers) {
    size_t sent = 0;
    if (connection->trySendRun(&close, 1, &sent) != STATUS_OK || sent != 1) connection->shutdown();
  }
  for (const auto& connection : others) connection->shutdown();
}

void Session::die(const char* why, bool quiet) {
  std::vector<StrongRef> freed;
  std::vector<StrongRef> dying;
  std::vector<std::shared_ptr<Connection>> connections;
  std::vector<QueuedOneway> queued;
  std::vector<std::function<void()>> paused;
  {
    FutexGuard lock(mutex_);
    if (dead()) return;
    dead_.store(true, std::memory_order_release);
    for (auto& [handle, entry] : exports_) freed.push_back(std::move(entry.binder));
    exports_.clear();
    exportHandles_.clear();
    freed.push_back(std::move(root_));
    for (auto& [handle, binder] : imports_) {
      if (binder->tryIncStrong()) dying.push_back(StrongRef::adopt(binder));
    }
    for (auto& [handle, lane] : oneway_) {
      for (auto& call : lane.queued) queued.push_back(std::move(call));
      lane.queued.clear();
    }
    onewayBytes_ = 0;
    onewayCharge_.reset();
    paused.swap(paused_);
    connections.swap(callers_);
    connections.insert(connections.end(), served_.begin(), served_.end());
    connections.insert(connections.end(), watching_.begin(), watching_.end());
    served_.clear();
    watching_.clear();
    draining_.clear();
    idle_.clear();
    pendingReleases_.clear();
    for (auto& [connection, kept] : kept_) {
      for (StrongRef& r : kept) freed.push_back(std::move(r));
    }
    kept_.clear();
    keptOn_.store(0, std::memory_order_release);
    idleChanged_.notify_all();
  }
  // A peer that closed its end between messages went in order, as processes do when they
  // exit: that is logged only when asked for. Every other end is a fault, logged once,
  // with the session.
  static const bool verbose = flagFromEnvironment("BINDER_VERBOSE", false);
  const bool ordinary = std::strcmp(why, kPeerClosed) == 0;
  if (!quiet && (!ordinary || verbose)) {
    logLine("session with pid %d ended: %s", static_cast<int>(peer_.pid), why);
  }
  // Wakes every thread waiting on these connections: calls in flight end now.
  for (const auto& connection : connections) connection->shutdown();
  // The connections the pool stopped reading go back to it, to be found shut and let go.
  for (auto& resume : paused) resume();
  host_.sessionEnded(this);
  for (const StrongRef& binder : dying) static_cast<RemoteBinder*>(binder.get())->died();
  // What the peer held may run destructors: on the session's deferred work, never under a
  // caller's locks.
  auto held = std::make_shared<std::tuple<std::vector<StrongRef>, std::vector<StrongRef>,
                                          std::vector<QueuedOneway>>>(
      std::move(freed), std::move(dying), std::move(queued));
  defer([held] {
    std::get<2>(*held).clear();
    std::get<0>(*held).clear();
    std::get<1>(*held).clear();
  });
}

}  // namespace binder_host::internal
