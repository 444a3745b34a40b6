// Serving the peer's messages: on a pool thread that found a connection readable, on the
// runtime's loop for a watch connection, and on a thread waiting for its reply, which
// runs the calls the peer makes back into this process meanwhile. One-way calls run on
// none of these: they wait in their object's lane for a thread of the pool.
#include <algorithm>

#include "base/Log.h"
#include "base/SerialQueue.h"
#include "calls/Trace.h"
#include "calls/Transaction.h"
#include "parcels/Parcel.h"
#include "sessions/CallDeadline.h"
#include "sessions/Session.h"

namespace binder_host::internal {

extern thread_local const ServingFrame* tServing;

// The calls this thread is running for peers, two-way or one-way, nested or not.
thread_local int tServingDepth = 0;

namespace {

// Calls nested on one thread (a call served while this thread waits for its own, which the
// peer serves by calling back, ...): each level costs stack, so a peer that nests without
// end would overflow it.
int maxNestedCalls() {
  static const int limit =
      static_cast<int>(settingFromEnvironment("BINDER_MAX_NESTED_CALLS", 128, 1, 4096));
  return limit;
}

// Bytes of one-way requests a session may have waiting for their object.
size_t maxQueuedOneway() {
  static const size_t limit = static_cast<size_t>(settingFromEnvironment(
      "BINDER_MAX_ONEWAY_QUEUE", 4 * 1024 * 1024, 0, int64_t{1} << 40));
  return limit;
}

// What a queued one-way request holds beyond its data, for each object it carries: the
// table entry and, for a binder, the proxy it was imported as.
constexpr size_t kQueuedObjectBytes = 512;
// One-way calls waiting are charged to the peer's budgets this many bytes at a time.
constexpr size_t kOnewayChargeStep = 256 * 1024;
// One-way calls of one object that a thread runs in a row before the pool's other work.
constexpr int kOnewayTurn = 32;

// A paused connection is read again once the one-way queue is down to half its limit.
size_t resumeMark() { return maxQueuedOneway() / 2; }

RateLimitedLog gNestingLog;

// The reason a session ends when its peer left a message in its ring unfinished.
constexpr char kAbandoned[] = "peer left a message unfinished";

class ServingScope {
 public:
  ServingScope(Session* session, Connection* connection)
      : frame_{session, connection, tServing} {
    tServing = &frame_;
    ++tServingDepth;
  }
  ~ServingScope() {
    tServing = frame_.outer;
    --tServingDepth;
  }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  ServingFrame frame_;
};

// A one-way handler: a level of its thread's calls, as a served call is, but with no
// serving frame, since no caller waits for it: its calls to the peer go out on connections
// of their own, which no thread of this process holds meanwhile.
class OnewayScope {
 public:
  OnewayScope() : outer_(tServing) {
    tServing = nullptr;
    ++tServingDepth;
  }
  ~OnewayScope() {
    tServing = outer_;
    --tServingDepth;
  }
  OnewayScope(const OnewayScope&) = delete;
  OnewayScope& operator=(const OnewayScope&) = delete;

 private:
  const ServingFrame* outer_;
};

}  // namespace

Session::ReadStep Session::readWithoutWaiting(Connection& connection, ReceivedMessage* message) {
  const binder_status_t s = connection.receive(message, false);
  if (s == STATUS_WOULD_BLOCK) {
    connection.releaseIdleBuffer();
    return dead() ? ReadStep::kDone : ReadStep::kIdle;
  }
  if (s == STATUS_OK) return ReadStep::kMessage;
  const bool midMessage = connection.midMessage();
  if (s == STATUS_DEAD_OBJECT && !midMessage && !dialer_ && closeServedConnection(&connection)) {
    return ReadStep::kDone;
  }
  die(s == STATUS_NO_MEMORY                                    ? connection.noMemoryReason()
      : s == STATUS_TIMED_OUT && connection.abandonedMessage() ? kAbandoned
      : s != STATUS_DEAD_OBJECT                                ? "malformed message"
      : midMessage ? "peer stopped in the middle of a message"
                   : kPeerClosed);
  return ReadStep::kDone;
}

bool Session::closeServedConnection(Connection* connection) {
  // A client that closed one connection between messages and keeps others (a dialler
  // whose hello answer came after it gave up, say) lives on: only its last ends it.
  bool last;
  {
    FutexGuard lock(mutex_);
    auto it = std::find_if(served_.begin(), served_.end(),
                           [connection](const auto& c) { return c.get() == connection; });
    if (it == served_.end()) return false;
    served_.erase(it);
    last = served_.empty();
  }
  answeredOn(connection);  // the connection is done with: nothing waits on it any more
  if (last) die(kPeerClosed);
  return true;
}

Session::Served Session::serveReady(Connection& connection) {
  ReceivedMessage message;
  if (connection.hasQueued()) {
    // Woken by the room the peer made (its wake, or the socket's readiness): what waits
    // goes first. The session's watch ends it if the peer makes none.
    if (binder_status_t s = connection.flushQueued(); s != STATUS_OK && s != STATUS_WOULD_BLOCK) {
      die(sendFailure(s));
      return Served::kDone;
    }
  }
  while (true) {
    if (ReadStep step = readWithoutWaiting(connection, &message); step != ReadStep::kMessage) {
      return step == ReadStep::kIdle ? Served::kReadOn : Served::kDone;
    }
    switch (message.header.kind) {
      case MessageKind::kTransaction: {
        answeredOn(&connection);
        bool pause = false;
        if (serveTransaction(&connection, &message, &pause) != STATUS_OK) return Served::kDone;
        // The one-way queue is full: the peer's next messages wait in its socket, or its
        // ring, until the queue has room, as they would for a busy thread.
        if (pause) return Served::kPaused;
        break;
      }
      case MessageKind::kRelease:
        if (handleRelease(message.header) != STATUS_OK) return Served::kDone;
        break;
      case MessageKind::kRead:
        // The peer has taken our last reply, and with it the objects of its own it named.
        answeredOn(&connection);
        break;
      case MessageKind::kCloseConnection: {
        removeServedConnection(&connection);
        bool last;
        {
          FutexGuard lock(mutex_);
          last = served_.empty();
        }
        // A client that closes its last connection has ended the session.
        if (last && !dialer_) die("closed", true);
        return Served::kDone;
      }
      case MessageKind::kReply:
        // The reply to a call this process made back to the peer while serving it, which
        // gave up waiting for it.
        if (connection.lateReplies() > 0) {
          if (discardLateReply(&connection, &message) != STATUS_OK) return Served::kDone;
          break;
        }
        die("a reply to a call that was never made");
        return Served::kDone;
      default:
        die("unexpected message");
        return Served::kDone;
    }
    // Back to the loop rather than a read that would find nothing: the peer waits for
    // our answer before it sends again. On shared memory the thread first spins a little
    // for the next call, so a peer calling in a loop is answered without a wake-up.
    // With every other pool thread taken, the spin looks at the pool now and then and
    // stops once another connection's call (or a task) waits for a thread. No spin while
    // a reply waits for room: the peer is not reading.
    static constexpr auto othersWaiting = [](const void* host) {
      return static_cast<const SessionHost*>(host)->poolWorkWaiting();
    };
    const Connection::SpinCheck check{othersWaiting, &host_};
    if (!connection.awaitNext(!connection.hasQueued(),
                              host_.poolHasIdleThread() ? nullptr : &check)) {
      connection.releaseIdleBuffer();
      return dead() ? Served::kDone : Served::kReadOn;
    }
  }
}

bool Session::watchReady(Connection& connection) {
  ReceivedMessage message;
  while (true) {
    if (ReadStep step = readWithoutWaiting(connection, &message); step != ReadStep::kMessage) {
      return step == ReadStep::kIdle;
    }
    if (message.header.kind == MessageKind::kRelease) {
      if (handleRelease(message.header) != STATUS_OK) return false;
      continue;
    }
    if (message.header.kind == MessageKind::kRead) continue;  // no reply went this way
    if (message.header.kind == MessageKind::kCloseConnection) {
      FutexGuard lock(mutex_);
      watching_.erase(std::remove_if(watching_.begin(), watching_.end(),
                                     [&](const auto& c) { return c.get() == &connection; }),
                      watching_.end());
      return false;
    }
    // Nobody calls on a watch connection.
    die("unexpected message on a watch connection");
    return false;
  }
}

Session::DrainStep Session::drainReady(Connection& connection) {
  ReceivedMessage message;
  while (connection.lateReplies() > 0) {
    if (ReadStep step = readWithoutWaiting(connection, &message); step != ReadStep::kMessage) {
      return step == ReadStep::kIdle ? DrainStep::kWaiting : DrainStep::kGone;
    }
    switch (message.header.kind) {
      case MessageKind::kReply:
        if (discardLateReply(&connection, &message) != STATUS_OK) return DrainStep::kGone;
        continue;
      case MessageKind::kRelease:
        if (handleRelease(message.header) != STATUS_OK) return DrainStep::kGone;
        continue;
      case MessageKind::kRead:
        answeredOn(&connection);
        continue;
      case MessageKind::kTransaction: {
        // A call the peer made back to us while serving the call that gave up: nobody
        // waits for it here, and this loop runs nothing of the application's. Its objects
        // are taken and let go, and a two-way one is answered at once, without waiting.
        const MessageHeader header = message.header;
        {
          AParcel discarded;
          if (receiveParcel(&message, &discarded) != STATUS_OK) {
            die("malformed object table");
            return DrainStep::kGone;
          }
        }
        if ((header.flags & FLAG_ONEWAY) != 0) continue;
        MessageHeader answer;
        answer.kind = MessageKind::kReply;
        answer.code = static_cast<uint32_t>(STATUS_TIMED_OUT);
        size_t sent = 0;
        if (connection.trySendRun(&answer, 1, &sent) != STATUS_OK || sent != 1) {
          die("peer reads nothing of a call's late answers");
          return DrainStep::kGone;
        }
        continue;
      }
      default:
        die("unexpected message while waiting for a late reply");
        return DrainStep::kGone;
    }
  }
  return dead() ? DrainStep::kGone : DrainStep::kDrained;
}

binder_status_t Session::discardLateReply(Connection* connection, ReceivedMessage* message) {
  connection->lateReplyDiscarded();
  if (static_cast<binder_status_t>(message->header.code) != STATUS_OK ||
      message->header.bodySize() == 0) {
    return STATUS_OK;
  }
  // The references it carries were counted for us: imported and let go, so that they are
  // released; its descriptors close with the message.
  AParcel discarded;
  bool namedOwn = false;
  if (binder_status_t s = receiveParcel(message, &discarded, &namedOwn); s != STATUS_OK) {
    die("malformed object table");
    return s;
  }
  if (namedOwn) acknowledgeRead(connection);
  return STATUS_OK;
}

void Session::acknowledgeRead(Connection* connection) {
  MessageHeader read;
  read.kind = MessageKind::kRead;
  size_t sent = 0;
  // Without waiting: one the connection cannot take now is left out, and the peer lets go
  // at our next call on it instead.
  const binder_status_t s = connection->trySendRun(&read, 1, &sent);
  if (s != STATUS_OK && s != STATUS_WOULD_BLOCK) die(sendFailure(s));
}

binder_status_t Session::serveTransaction(Connection* connection, ReceivedMessage* message,
                                          bool* pause) {
  const MessageHeader header = message->header;
  if ((header.flags & ~static_cast<uint32_t>(FLAG_ONEWAY)) != 0) {
    die("unknown transaction flags");
    return STATUS_BAD_VALUE;
  }
  const bool oneway = (header.flags & FLAG_ONEWAY) != 0;
  if (header.handle == kSessionHandle) {
    if (oneway || header.bodySize() != 0) {
      die("a malformed call to the session");
      return STATUS_BAD_VALUE;
    }
    std::unique_ptr<AParcel> reply;
    const binder_status_t status = serveSessionCall(header, &reply);
    return sendReply(connection, status, reply.get(), pause != nullptr);
  }
  StrongRef target;
  {
    FutexGuard lock(mutex_);
    auto it = exports_.find(header.handle);
    if (it != exports_.end()) target = StrongRef::share(it->second.binder.get());
  }
  if (target.get() == nullptr) {
    die("a call to an object that was never given out");
    return STATUS_BAD_VALUE;
  }
  std::unique_ptr<AParcel> request;
  try {
    request = std::make_unique<AParcel>();
  } catch (const std::bad_alloc&) {
    die("out of memory");
    return STATUS_NO_MEMORY;
  }
  if (binder_status_t s = receiveParcel(message, request.get()); s != STATUS_OK) {
    die(s == STATUS_DEAD_OBJECT ? "ended" : "malformed object table");
    return s;
  }
  if (oneway) {
    return serveOneway(connection, std::move(target), header, std::move(request), pause);
  }
  std::unique_ptr<AParcel> reply;
  binder_status_t status;
  if (tServingDepth >= maxNestedCalls()) {
    // Refused before it runs: the chain unwinds with a status and both sides go on.
    if (gNestingLog.allow()) {
      logLine("refused a call from pid %d nested deeper than %d calls (BINDER_MAX_NESTED_CALLS)",
              static_cast<int>(peer_.pid), maxNestedCalls());
    }
    status = STATUS_FAILED_TRANSACTION;
  } else {
    ServingScope serving(this, connection);
    status = runTransaction(target.get(), header.code, request.get(), &reply, header.flags);
  }
  target.reset();
  // The objects a request carried are let go before the reply, so that the releases this
  // owes for them go ahead of it; a plain request's bytes go back once the caller has its
  // answer, while it reads it.
  if (!request->objects().empty()) request.reset();
  // A pool thread's reply never waits on the peer: what the connection has no room for
  // waits in its queue. A reply on a connection this thread holds for a call of its own
  // goes as that call's messages do.
  return sendReply(connection, status, reply.get(), pause != nullptr);
}

binder_status_t Session::serveSessionCall(const MessageHeader& header,
                                          std::unique_ptr<AParcel>* reply) {
  if (header.code != kGetRootCode) return STATUS_UNKNOWN_TRANSACTION;
  StrongRef root;
  {
    FutexGuard lock(mutex_);
    root = StrongRef::share(root_.get());
  }
  if (root.get() == nullptr) return STATUS_NAME_NOT_FOUND;
  *reply = std::make_unique<AParcel>();
  return (*reply)->writeBinder(root.get());
}

binder_status_t Session::runTransaction(AIBinder* target, transaction_code_t code,
                                        AParcel* request, std::unique_ptr<AParcel>* reply,
                                        binder_flags_t flags) {
  // A descriptor the peer handed us may be a pipe whose reader has gone: a write to it
  // must fail with EPIPE, never end this process.
  SigpipeGuard sigpipe;
  const CallingIdentity caller{peer_.uid, peer_.pid};
  try {
    if (!traceEnabled()) {
      return deliverTransaction(target, code, request, reply, flags, &caller);
    }
    // The served side of the transaction: one "in" line.
    const TraceStart start = traceStart();
    const size_t requestBytes = request->dataSize();
    const size_t requestFds = request->fileDescriptorCount();
    const binder_status_t status =
        deliverTransaction(target, code, request, reply, flags, &caller);
    const AParcel* answer = status == STATUS_OK && *reply != nullptr ? reply->get() : nullptr;
    traceTransaction({"in", target->interfaceDescriptor().c_str(), code, requestBytes,
                      answer != nullptr ? answer->dataSize() : 0,
                      requestFds + (answer != nullptr ? answer->fileDescriptorCount() : 0),
                      status, start});
    return status;
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;  // costs this call, not the process
  }
}

binder_status_t Session::serveOneway(Connection* connection, StrongRef target,
                                     const MessageHeader& header,
                                     std::unique_ptr<AParcel> request, bool* pause) {
  const uint64_t handle = header.handle;
  const size_t bytes = request->dataSize() + request->objects().size() * kQueuedObjectBytes +
                       sizeof(AParcel) + sizeof(QueuedOneway);
  bool start = false;
  bool over = false;
  std::string overBudget;
  {
    FutexGuard lock(mutex_);
    if (dead()) return STATUS_DEAD_OBJECT;
    // Every call waits here until a thread takes it. Past the limit, a pool thread stops
    // reading the connection (the call it has read is queued all the same: one message a
    // connection past the limit at most); a thread waiting for its reply cannot stop, and
    // its connection may take the queue to twice the limit before the session ends. One
    // call always fits, so that a limit of 0 still lets calls through one at a time.
    const size_t limit = pause != nullptr ? maxQueuedOneway() : 2 * maxQueuedOneway();
    // The peer's budgets hold what waits too, charged a step at a time.
    const size_t charged = (onewayBytes_ + bytes + kOnewayChargeStep - 1) / kOnewayChargeStep *
                           kOnewayChargeStep;
    if (pause == nullptr && onewayBytes_ != 0 && onewayBytes_ + bytes > limit) {
      over = true;
    } else if (!onewayCharge_.growTo(peer_.pid, peer_.uid, charged, "its one-way calls waiting",
                                     &overBudget)) {
      over = true;
    } else {
      std::weak_ptr<Connection> from;
      for (const auto& served : served_) {
        if (served.get() == connection) from = served;
      }
      OnewayLane& lane = oneway_[handle];
      lane.queued.push_back(QueuedOneway{std::move(target), header.code, std::move(request),
                                         bytes, std::move(from)});
      onewayBytes_ += bytes;
      start = !std::exchange(lane.running, true);
      if (pause != nullptr) *pause = onewayBytes_ > limit;
    }
  }
  if (over) {
    die(!overBudget.empty() ? overBudget.c_str()
                            : "more one-way calls waiting than BINDER_MAX_ONEWAY_QUEUE allows");
    return STATUS_NO_MEMORY;
  }
  if (start) scheduleOneway(handle);
  return STATUS_OK;
}

void Session::pauseServing(std::function<void()> resume) {
  {
    FutexGuard lock(mutex_);
    if (!dead() && onewayBytes_ > resumeMark()) {
      paused_.push_back(std::move(resume));
      return;
    }
  }
  resume();  // the queue emptied meanwhile
}

void Session::scheduleOneway(uint64_t handle) {
  std::function<void()> task = [self = shared_from_this(), handle] { self->runOneway(handle); };
  if (host_.poolStarted()) {
    host_.runOnPool(std::move(task));
    return;
  }
  // A process without a pool receives one-way calls only while its threads wait for their
  // replies, and none of them may be held by one: the runtime's workers run them, a queue
  // of their own for each lane's turn, so that lanes of different objects run side by side.
  SerialQueue::make()->post(std::move(task));
}

void Session::runOneway(uint64_t handle) {
  // A turn runs a few calls of the lane, then lets the pool's other work go first.
  for (int turn = 0; turn < kOnewayTurn; ++turn) {
    QueuedOneway next;
    std::vector<std::function<void()>> resumed;
    {
      FutexGuard lock(mutex_);
      auto it = oneway_.find(handle);
      if (it == oneway_.end()) return;
      if (it->second.queued.empty()) {  // the session ended and let go of them
        oneway_.erase(it);
        return;
      }
      next = std::move(it->second.queued.front());
      it->second.queued.pop_front();
      onewayBytes_ -= next.bytes;
      if (onewayBytes_ == 0) onewayCharge_.reset();
      if (!paused_.empty() && onewayBytes_ <= resumeMark()) resumed.swap(paused_);
    }
    for (auto& resume : resumed) resume();
    {
      OnewayScope scope;
      std::unique_ptr<AParcel> ignored;
      // A one-way call's status has nobody to go to.
      (void)runTransaction(next.target.get(), next.code, next.request.get(), &ignored,
                           FLAG_ONEWAY);
    }
    next.request.reset();
    next.target.reset();
    if (std::shared_ptr<Connection> from = next.from.lock()) flushOnewayReleases(from.get());
    FutexGuard lock(mutex_);
    auto it = oneway_.find(handle);
    if (it == oneway_.end()) return;
    if (it->second.queued.empty()) {
      oneway_.erase(it);
      return;
    }
  }
  // The lane's next calls go to the back of the pool's queue: a lane that its peer keeps
  // feeding takes turns with the others.
  try {
    scheduleOneway(handle);
  } catch (const std::bad_alloc&) {
    die("out of memory");
  }
}

void Session::flushOnewayReleases(Connection* connection) {
  if (!hasPendingReleases_.load(std::memory_order_relaxed)) return;
  // No reply will carry what the call let go of. A peer we have a connection to call on
  // gets it from the deferred flush; one with none (a client without a pool) gets it on
  // this connection now, as far as its socket takes it without waiting.
  {
    FutexGuard lock(mutex_);
    if (!callers_.empty() || !watching_.empty()) return;
  }
  sendOwedReleases(connection, 4096);
}

binder_status_t Session::sendReply(Connection* connection, binder_status_t status,
                                   const AParcel* reply, bool post) {
  MessageHeader answer;
  answer.kind = MessageKind::kReply;
  answer.code = static_cast<uint32_t>(status);
  if (status == STATUS_OK) {
    binder_status_t s = reply != nullptr ? sendParcel(connection, answer, *reply, true, 0, post)
                                         : sendParcel(connection, answer, AParcel(), true, 0, post);
    if (s == STATUS_OK || dead()) return s;
    answer.code = static_cast<uint32_t>(s);  // a reply that cannot travel
  }
  // A failed call's reply is its status alone.
  return sendParcel(connection, answer, AParcel(), true, 0, post);
}

void Session::watchQueue(Connection* connection) {
  std::shared_ptr<Connection> held;
  {
    FutexGuard lock(mutex_);
    held = callerLocked(connection);
    for (const auto& c : served_) {
      if (c.get() == connection) held = c;
    }
  }
  if (held == nullptr || !held->claimQueueWatch()) return;
  lookAtQueueLater(held, kFirstQueueLookMs);
}

void Session::lookAtQueueLater(const std::weak_ptr<Connection>& connection, int64_t ms) {
  std::weak_ptr<Session> self = weak_from_this();
  tasks_->postAfter(ms, [self, connection, ms] {
    if (auto session = self.lock()) session->lookAtQueue(connection, ms);
  });
}

void Session::lookAtQueue(const std::weak_ptr<Connection>& weak, int64_t lastMs) {
  std::shared_ptr<Connection> connection = weak.lock();
  if (connection == nullptr || dead()) return;
  // The peer's room wake, or the socket's readiness, has the pool send what waits; this
  // look sends it when neither came (the ring's reader was busy sending), and ends the
  // session of a peer that makes no room for it.
  const binder_status_t s = connection->flushQueued();
  if (s != STATUS_OK && s != STATUS_WOULD_BLOCK) {
    die(sendFailure(s));
    return;
  }
  if (s == STATUS_OK) {
    connection->releaseQueueWatch();
    // A message queued meanwhile, whose sender saw this watch and left it to it.
    if (!connection->hasQueued() || !connection->claimQueueWatch()) return;
  }
  const int64_t since = connection->queuedSinceNs();
  const int64_t limitMs = replyTimeoutMs();
  int64_t nextMs = std::min(lastMs * 2, kMostQueueLookMs);
  if (limitMs != 0 && since != 0) {
    const int64_t leftNs = since + limitMs * 1000000 - monotonicNs();
    if (leftNs <= 0) {
      die(sendFailure(STATUS_TIMED_OUT));
      return;
    }
    nextMs = std::min(nextMs, leftNs / 1000000 + 1);
  }
  lookAtQueueLater(weak, std::max<int64_t>(nextMs, 1));
}

binder_status_t Session::awaitReply(Connection* connection, AParcel* reply, int64_t deadlineNs,
                                   bool* gaveUp) {
  ReceivedMessage message;
  // Calls that the calls served meanwhile make end by this one's deadline.
  AwaitingScope awaiting(deadlineNs);
  while (true) {
    if (binder_status_t s = connection->receiveBy(&message, deadlineNs); s != STATUS_OK) {
      if (s == STATUS_TIMED_OUT && !connection->abandonedMessage()) {
        *gaveUp = true;
        return s;
      }
      die(s == STATUS_DEAD_OBJECT ? kPeerClosed
          : s == STATUS_NO_MEMORY ? connection->noMemoryReason()
          : s == STATUS_TIMED_OUT ? kAbandoned
                                  : "malformed message");
      return STATUS_DEAD_OBJECT;
    }
    switch (message.header.kind) {
      case MessageKind::kReply: {
        // Replies come in the order of their calls: one that an earlier call on this
        // connection gave up on comes first.
        if (connection->lateReplies() > 0) {
          if (discardLateReply(connection, &message) != STATUS_OK) return STATUS_DEAD_OBJECT;
          continue;
        }
        answeredOn(connection);
        const auto status = static_cast<binder_status_t>(message.header.code);
        if (status != STATUS_OK) {
          if (message.header.bodySize() != 0) break;  // a failed call carries no reply
          return status;
        }
        bool namedOwn = false;
        if (binder_status_t s = receiveParcel(&message, reply, &namedOwn); s != STATUS_OK) break;
        // The peer kept references to those objects of ours until we have read this: it
        // may let go of them now, rather than at our next call on this connection.
        if (namedOwn) acknowledgeRead(connection);
        return STATUS_OK;
      }
      case MessageKind::kTransaction:
        answeredOn(connection);
        if (serveTransaction(connection, &message) != STATUS_OK) return STATUS_DEAD_OBJECT;
        continue;
      case MessageKind::kRelease:
        if (handleRelease(message.header) != STATUS_OK) return STATUS_DEAD_OBJECT;
        continue;
      case MessageKind::kRead:
        answeredOn(connection);
        continue;
      default:
        break;
    }
    die("unexpected message while waiting for a reply");
    return STATUS_DEAD_OBJECT;
  }
}

}  // namespace binder_host::internal
