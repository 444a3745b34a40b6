// Sessions: calls over connections, nested calls, the counting of references across
// processes, and what happens when a peer goes.
#include "sessions/Session.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "base/LittleEndian.h"
#include "parcels/Parcel.h"
#include "process/Process.h"
#include "objects/Status.h"
#include "calls/Trace.h"
#include "calls/Transaction.h"

namespace binder_host::internal {
namespace {

thread_local const ServingFrame* tServing = nullptr;

// The hello exchange, as plain words: version, role, wants-root, the dialler's token; the
// answer: status, the listener's token, the connections it takes from one peer, then
// (for a root) a binder object.
constexpr int32_t kProtocolVersion = 1;
constexpr size_t kHelloBytes = 12 + 16;
constexpr size_t kHelloReplyWords = 6;
// How long a dialler waits for the hello answer.
constexpr int kHandshakeSeconds = 10;

class ServingScope {
 public:
  ServingScope(Session* session, Connection* connection)
      : frame_{session, connection, tServing} {
    tServing = &frame_;
  }
  ~ServingScope() { tServing = frame_.outer; }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  ServingFrame frame_;
};

}  // namespace

void logLine(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  fprintf(stderr, "binder[%d]: %s\n", static_cast<int>(::getpid()), line);
}

// --- remote binders ------------------------------------------------------------------

RemoteBinder::RemoteBinder(std::shared_ptr<Session> session, uint64_t handle,
                           std::string descriptor, bool vintfStable)
    : session_(std::move(session)),
      handle_(handle),
      descriptor_(std::move(descriptor)),
      vintfStable_(vintfStable) {}

RemoteBinder::~RemoteBinder() = default;

bool RemoteBinder::isAlive() const { return !session_->dead(); }

bool RemoteBinder::associateClass(const AIBinder_Class* clazz) {
  if (clazz->descriptor_ != descriptor_) return false;
  const AIBinder_Class* expected = nullptr;
  if (class_.compare_exchange_strong(expected, clazz, std::memory_order_acq_rel)) return true;
  return expected == clazz;
}

binder_status_t RemoteBinder::deliver(transaction_code_t code, AParcel* request, AParcel* reply,
                                      binder_flags_t flags) {
  return session_->transact(this, code, request, reply, flags);
}

void RemoteBinder::onLastStrongRef() {
  session_->dropImport(this);
  std::vector<Link> links;
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    links.swap(links_);
  }
  if (!links.empty()) {
    Process::get().runLater([links = std::move(links)]() mutable {
      endLinks(std::move(links), false);
    });
  }
}

binder_status_t RemoteBinder::linkToDeath(const std::shared_ptr<DeathRecipientState>& recipient,
                                          void* cookie) {
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    if (dead_ || session_->dead()) return STATUS_DEAD_OBJECT;
    links_.push_back(Link{recipient, cookie});
  }
  session_->watchForDeath();
  return STATUS_OK;
}

binder_status_t RemoteBinder::unlinkToDeath(const DeathRecipientState* recipient, void* cookie) {
  Link link;
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    auto it = std::find_if(links_.begin(), links_.end(), [&](const Link& l) {
      return l.recipient.get() == recipient && l.cookie == cookie;
    });
    if (it == links_.end()) return STATUS_NAME_NOT_FOUND;
    link = std::move(*it);
    links_.erase(it);
  }
  if (auto onUnlinked = link.recipient->onUnlinked.load(); onUnlinked != nullptr) {
    onUnlinked(link.cookie);
  }
  return STATUS_OK;
}

void RemoteBinder::died() {
  std::vector<Link> links;
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    if (dead_) return;
    dead_ = true;
    links.swap(links_);
  }
  if (links.empty()) return;
  Process::get().runLater(
      [links = std::move(links)]() mutable { endLinks(std::move(links), true); });
}

void RemoteBinder::endLinks(std::vector<Link> links, bool died) {
  for (Link& link : links) {
    if (died && !link.recipient->deleted.load()) link.recipient->onBinderDied(link.cookie);
    if (auto onUnlinked = link.recipient->onUnlinked.load(); onUnlinked != nullptr) {
      onUnlinked(link.cookie);
    }
  }
}

// --- sessions ------------------------------------------------------------------------

struct Session::Flattened {
  std::vector<uint8_t> table;
  std::vector<int> fds;
  std::vector<StrongRef> pinned;  // the peer's own objects, kept until it has read them
  uint32_t objectCount = 0;
};

Session::Session(bool dialer, const ProcessToken& peerToken, const ucred& peer,
                 std::string servicePath, uint32_t maxCallerConnections)
    : dialer_(dialer),
      peerToken_(peerToken),
      peer_(peer),
      servicePath_(std::move(servicePath)),
      maxCallers_(std::max<uint32_t>(maxCallerConnections, 1)) {}

Session::~Session() = default;

bool Session::addCallerConnection(std::shared_ptr<Connection> connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dead() || callers_.size() >= maxCallers_) return false;
  callers_.push_back(connection);
  idle_.push_back(std::move(connection));
  idleChanged_.notify_one();
  return true;
}

void Session::addServedConnection(const std::shared_ptr<Connection>& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  served_.push_back(connection);
}

void Session::removeServedConnection(Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  served_.erase(std::remove_if(served_.begin(), served_.end(),
                               [connection](const auto& c) { return c.get() == connection; }),
                served_.end());
}

void Session::offerServedConnections(uint32_t count) {
  if (!dialer_) return;
  std::shared_ptr<Session> self = shared_from_this();
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<Connection> connection;
    ReceivedMessage reply;
    if (dialService(servicePath_, HelloRole::kServes, false, &connection, &reply) != STATUS_OK) {
      return;
    }
    // The answer must come from the process this session talks to.
    HelloReply hello;
    if (parseHelloReply(reply, &hello) != STATUS_OK || hello.status != STATUS_OK ||
        hello.token != peerToken_) {
      connection->shutdown();
      return;
    }
    addServedConnection(connection);
    if (dead()) {
      connection->shutdown();
      return;
    }
    startDetachedThread([self, connection] { self->serve(connection); });
  }
}

void Session::watchForDeath() {
  if (!dialer_ || watched_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!served_.empty()) return;  // the pool's threads read already
  }
  offerServedConnections(1);
}

binder_status_t Session::acquire(std::shared_ptr<Connection>* connection) {
  // The connection this thread called on last, if it is idle: a thread that keeps to one
  // connection keeps to one serving thread of the peer, and the scheduler keeps the pair
  // close; taking whichever is idle shuffles the pairs on every call. Only compared.
  thread_local const Connection* tLastConnection = nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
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
      binder_status_t status = dialService(servicePath_, HelloRole::kCalls, false, &dialled, &reply);
      HelloReply hello;
      if (status == STATUS_OK && (parseHelloReply(reply, &hello) != STATUS_OK ||
                                  hello.status != STATUS_OK || hello.token != peerToken_)) {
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
    idleChanged_.wait(lock);
  }
}

void Session::releaseConnection(std::shared_ptr<Connection> connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --busy_;
    if (!dead()) idle_.push_back(std::move(connection));
    idleChanged_.notify_one();
  }
  closeIfUnused();
}

binder_status_t Session::transact(RemoteBinder* target, transaction_code_t code,
                                  AParcel* request, AParcel* reply, binder_flags_t flags) {
  if (dead()) return STATUS_DEAD_OBJECT;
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
    if (binder_status_t s = acquire(&taken); s != STATUS_OK) return s;
    connection = taken.get();
  }
  MessageHeader header;
  header.kind = MessageKind::kTransaction;
  header.code = code;
  header.flags = flags;
  header.handle = target->handle();
  binder_status_t status = sendParcel(connection, header, *request);
  if (status == STATUS_OK && (flags & FLAG_ONEWAY) == 0) status = awaitReply(connection, reply);
  if (taken != nullptr) releaseConnection(std::move(taken));
  return status;
}

binder_status_t Session::flatten(const AParcel& parcel, Flattened* out) {
  out->table.clear();
  out->fds.clear();
  out->pinned.clear();
  const auto& objects = parcel.objects();
  // Check everything first, so that nothing is exported for a message that is not sent.
  size_t tableBytes = 0;
  for (const ParcelObject& o : objects) {
    if (o.kind == ObjectKind::kFileDescriptor) {
      if (!o.fd.valid()) return STATUS_BAD_VALUE;  // a descriptor a reader took already
      out->fds.push_back(o.fd.get());
    }
    tableBytes += 8;
    if (o.kind == ObjectKind::kBinder) {
      tableBytes += 16 + ((o.binder.get()->interfaceDescriptor().size() + 3) & ~size_t{3});
      if (o.binder.get()->interfaceDescriptor().size() > kMaxDescriptorLength) {
        return STATUS_BAD_VALUE;
      }
    }
  }
  if (tableBytes > kMaxMessageTable || out->fds.size() > kMaxMessageFds ||
      parcel.dataSize() > kMaxMessageData) {
    return STATUS_FAILED_TRANSACTION;
  }
  out->table.reserve(tableBytes);
  for (const ParcelObject& o : objects) {
    WireObject w;
    w.offset = static_cast<uint32_t>(o.offset);
    w.kind = static_cast<uint32_t>(o.kind);
    if (o.kind == ObjectKind::kBinder) {
      AIBinder* binder = o.binder.get();
      if (binder->isVintfStable()) w.flags |= kBinderVintfStable;
      if (binder->isRemote() && static_cast<RemoteBinder*>(binder)->session() == this) {
        // The peer's own object goes back as its handle.
        w.flags |= kBinderReceiversOwn;
        w.handle = static_cast<RemoteBinder*>(binder)->handle();
        out->pinned.push_back(StrongRef::share(binder));
      } else {
        w.descriptor = binder->interfaceDescriptor();
        std::lock_guard<std::mutex> lock(mutex_);
        auto [it, added] = exportHandles_.try_emplace(binder, nextHandle_);
        if (added) {
          ++nextHandle_;
          exports_[it->second].binder = StrongRef::share(binder);
        }
        ++exports_[it->second].count;
        w.handle = it->second;
      }
    }
    appendObject(w, &out->table);
    ++out->objectCount;
  }
  return STATUS_OK;
}

binder_status_t Session::sendParcel(Connection* connection, MessageHeader header,
                                    const AParcel& parcel) {
  thread_local Flattened flat;
  if (binder_status_t s = flatten(parcel, &flat); s != STATUS_OK) return s;
  if (hasPendingReleases_.load(std::memory_order_relaxed)) {
    if (binder_status_t s = flushPendingReleases(connection); s != STATUS_OK) return s;
  }
  header.dataSize = static_cast<uint32_t>(parcel.dataSize());
  header.tableSize = static_cast<uint32_t>(flat.table.size());
  header.objectCount = flat.objectCount;
  header.fdCount = static_cast<uint32_t>(flat.fds.size());
  flat.objectCount = 0;
  const binder_status_t status =
      connection->send(header, parcel.data(), flat.table.data(), flat.fds.data());
  if (status != STATUS_OK) {
    flat.pinned.clear();
    die(status == STATUS_DEAD_OBJECT ? "peer closed the connection" : "send failed");
    return STATUS_DEAD_OBJECT;
  }
  if (!flat.pinned.empty()) connection->pin(&flat.pinned);
  return STATUS_OK;
}

StrongRef Session::import(uint64_t handle, std::string_view descriptor, bool vintfStable) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = imports_.find(handle);
  if (it != imports_.end() && it->second->tryIncStrong()) {
    ++it->second->received_;
    return StrongRef::adopt(it->second);
  }
  // A binder whose last reference is going gives its own count back; this one starts anew.
  auto* binder =
      new RemoteBinder(shared_from_this(), handle, std::string(descriptor), vintfStable);
  binder->received_ = 1;
  imports_[handle] = binder;
  return StrongRef::adopt(binder);
}

binder_status_t Session::receiveParcel(ReceivedMessage* message, AParcel* parcel) {
  thread_local std::vector<WireObject> wire;
  if (binder_status_t s = decodeObjectTable(message->header, message->data, message->table, &wire);
      s != STATUS_OK) {
    return s;
  }
  std::vector<ParcelObject> objects;
  objects.reserve(wire.size());
  size_t nextFd = 0;
  for (const WireObject& w : wire) {
    ParcelObject o;
    o.offset = w.offset;
    o.kind = static_cast<ObjectKind>(w.kind);
    if (o.kind == ObjectKind::kBinder) {
      if ((w.flags & kBinderReceiversOwn) != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = exports_.find(w.handle);
        if (it == exports_.end()) return STATUS_BAD_VALUE;  // an object we never gave out
        o.binder = StrongRef::share(it->second.binder.get());
      } else {
        o.binder = import(w.handle, w.descriptor, (w.flags & kBinderVintfStable) != 0);
      }
    } else if (o.kind == ObjectKind::kFileDescriptor) {
      o.fd = std::move(message->fds[nextFd++]);
    }
    objects.push_back(std::move(o));
  }
  return parcel->adoptReceived(message->data, message->header.dataSize, &objects);
}

binder_status_t Session::awaitReply(Connection* connection, AParcel* reply) {
  ReceivedMessage message;
  while (true) {
    if (binder_status_t s = connection->receive(&message); s != STATUS_OK) {
      die(s == STATUS_DEAD_OBJECT ? "peer closed the connection" : "malformed message");
      return STATUS_DEAD_OBJECT;
    }
    switch (message.header.kind) {
      case MessageKind::kReply: {
        connection->unpin();
        const auto status = static_cast<binder_status_t>(message.header.code);
        if (status != STATUS_OK) {
          if (message.header.bodySize() != 0) break;  // a failed call carries no reply
          return status;
        }
        if (binder_status_t s = receiveParcel(&message, reply); s != STATUS_OK) break;
        return STATUS_OK;
      }
      case MessageKind::kTransaction:
        connection->unpin();
        if (serveTransaction(connection, &message) != STATUS_OK) return STATUS_DEAD_OBJECT;
        continue;
      case MessageKind::kRelease:
        if (handleRelease(message.header, true) != STATUS_OK) return STATUS_DEAD_OBJECT;
        continue;
      default:
        break;
    }
    die("unexpected message while waiting for a reply");
    return STATUS_DEAD_OBJECT;
  }
}

void Session::serve(const std::shared_ptr<Connection>& connection) {
  ReceivedMessage message;
  while (true) {
    const binder_status_t s = connection->receive(&message);
    if (s != STATUS_OK) {
      const bool midMessage = connection->midMessage();
      die(s != STATUS_DEAD_OBJECT ? "malformed message"
          : midMessage             ? "peer stopped in the middle of a message"
                                   : "peer closed the connection");
      return;
    }
    switch (message.header.kind) {
      case MessageKind::kTransaction:
        connection->unpin();
        if (serveTransaction(connection.get(), &message) != STATUS_OK) return;
        continue;
      case MessageKind::kRelease:
        if (handleRelease(message.header, false) != STATUS_OK) return;
        continue;
      case MessageKind::kCloseConnection: {
        removeServedConnection(connection.get());
        bool last;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          last = served_.empty();
        }
        // A client that closes its last connection has ended the session.
        if (last && !dialer_) die("closed", true);
        return;
      }
      case MessageKind::kReply:
        die("a reply to a call that was never made");
        return;
      default:
        die("unexpected message");
        return;
    }
  }
}

binder_status_t Session::serveTransaction(Connection* connection, ReceivedMessage* message) {
  const MessageHeader header = message->header;
  StrongRef target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = exports_.find(header.handle);
    if (it != exports_.end()) target = StrongRef::share(it->second.binder.get());
  }
  if (target.get() == nullptr) {
    die("a call to an object that was never given out");
    return STATUS_BAD_VALUE;
  }
  if ((header.flags & ~static_cast<uint32_t>(FLAG_ONEWAY)) != 0) {
    die("unknown transaction flags");
    return STATUS_BAD_VALUE;
  }
  auto request = std::make_unique<AParcel>();
  if (binder_status_t s = receiveParcel(message, request.get()); s != STATUS_OK) {
    die("malformed object table");
    return s;
  }
  std::unique_ptr<AParcel> reply;
  binder_status_t status;
  {
    ServingScope serving(this, connection);
    const CallingIdentity caller{peer_.uid, peer_.pid};
    if (!traceEnabled()) {
      status = deliverTransaction(target.get(), header.code, std::move(request), &reply,
                                  header.flags, &caller);
    } else {
      // The served side of the transaction: one "in" line.
      const TraceStart start = traceStart();
      const size_t requestBytes = request->dataSize();
      const size_t requestFds = request->fileDescriptorCount();
      status = deliverTransaction(target.get(), header.code, std::move(request), &reply,
                                  header.flags, &caller);
      const AParcel* answer = status == STATUS_OK ? reply.get() : nullptr;
      traceTransaction({"in", target.get()->interfaceDescriptor().c_str(), header.code,
                        requestBytes, answer != nullptr ? answer->dataSize() : 0,
                        requestFds + (answer != nullptr ? answer->fileDescriptorCount() : 0),
                        status, start});
    }
  }
  target.reset();
  if ((header.flags & FLAG_ONEWAY) != 0) {
    // What the call let go of owes the peer releases; no reply will carry them, so they
    // go now, on this connection, or a peer making only one-way calls would pile them up
    // here without bound. A peer that reads none of them stalls only this thread.
    if (!hasPendingReleases_.load(std::memory_order_relaxed)) return STATUS_OK;
    return flushPendingReleases(connection);
  }
  MessageHeader answer;
  answer.kind = MessageKind::kReply;
  answer.code = static_cast<uint32_t>(status);
  if (status == STATUS_OK) {
    binder_status_t s = sendParcel(connection, answer, *reply);
    if (s == STATUS_OK || dead()) return s;
    answer.code = static_cast<uint32_t>(s);  // a reply that cannot travel
  }
  // A failed call's reply is its status alone.
  if (hasPendingReleases_.load(std::memory_order_relaxed)) {
    if (binder_status_t s = flushPendingReleases(connection); s != STATUS_OK) return s;
  }
  if (binder_status_t s = connection->send(answer, nullptr, nullptr, nullptr); s != STATUS_OK) {
    die(s == STATUS_DEAD_OBJECT ? "peer closed the connection" : "send failed");
    return STATUS_DEAD_OBJECT;
  }
  return STATUS_OK;
}

binder_status_t Session::handleRelease(const MessageHeader& header, bool deferred) {
  StrongRef freed;
  bool accepted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = exports_.find(header.handle);
    // Releasing more than it was given means the peer's counts and ours disagree.
    if (it != exports_.end() && header.code != 0 && header.code <= it->second.count &&
        header.bodySize() == 0) {
      accepted = true;
      it->second.count -= header.code;
      if (it->second.count == 0) {
        freed = std::move(it->second.binder);
        exportHandles_.erase(freed.get());
        exports_.erase(it);
      }
    }
  }
  if (!accepted) {
    die("a release of a reference it does not hold");
    return STATUS_BAD_VALUE;
  }
  if (freed.get() != nullptr) {
    // The last reference may run the object's destructor: not on a thread that may hold
    // its caller's locks.
    if (deferred) {
      auto held = std::make_shared<StrongRef>(std::move(freed));
      Process::get().runLater([held] { held->reset(); });
    }
    freed.reset();
    closeIfUnused();
  }
  return STATUS_OK;
}

void Session::sendRelease(uint64_t handle, uint32_t count) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead()) return;
    // The peer reads the connections we call on at once (a thread of its pool waits on
    // each); with none, the release waits for the next message we send it.
    if (callers_.empty()) {
      pendingReleases_[handle] += count;
      hasPendingReleases_.store(true, std::memory_order_relaxed);
      return;
    }
    connection = callers_.front();
  }
  MessageHeader header;
  header.kind = MessageKind::kRelease;
  header.handle = handle;
  header.code = count;
  if (binder_status_t s = connection->send(header, nullptr, nullptr, nullptr); s != STATUS_OK) {
    die(s == STATUS_DEAD_OBJECT ? "peer closed the connection" : "send failed");
  }
}

binder_status_t Session::flushPendingReleases(Connection* connection) {
  std::map<uint64_t, uint32_t> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending.swap(pendingReleases_);
    hasPendingReleases_.store(false, std::memory_order_relaxed);
  }
  for (const auto& [handle, count] : pending) {
    MessageHeader header;
    header.kind = MessageKind::kRelease;
    header.handle = handle;
    header.code = count;
    if (connection->send(header, nullptr, nullptr, nullptr) != STATUS_OK) {
      die("send failed");
      return STATUS_DEAD_OBJECT;
    }
  }
  return STATUS_OK;
}

void Session::dropImport(RemoteBinder* binder) {
  uint32_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = imports_.find(binder->handle());
    if (it != imports_.end() && it->second == binder) imports_.erase(it);
    count = std::exchange(binder->received_, 0);
  }
  if (count > 0) sendRelease(binder->handle(), count);
  closeIfUnused();
}

void Session::closeIfUnused() {
  if (!dialer_) return;
  std::vector<std::shared_ptr<Connection>> callers;
  std::vector<std::shared_ptr<Connection>> served;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead() || !imports_.empty() || !exports_.empty() || busy_ != 0 || dialing_ != 0) return;
    dead_.store(true, std::memory_order_release);
    callers.swap(callers_);
    served.swap(served_);
    idle_.clear();
    pendingReleases_.clear();
    idleChanged_.notify_all();
  }
  Process::get().removeSession(this);
  // Tell the server, connection by connection, that this is an orderly end.
  MessageHeader close;
  close.kind = MessageKind::kCloseConnection;
  for (const auto& connection : callers) connection->send(close, nullptr, nullptr, nullptr);
  for (const auto& connection : served) connection->shutdown();
}

void Session::die(const char* why, bool quiet) {
  std::vector<StrongRef> freed;
  std::vector<StrongRef> dying;
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead()) return;
    dead_.store(true, std::memory_order_release);
    for (auto& [handle, entry] : exports_) freed.push_back(std::move(entry.binder));
    exports_.clear();
    exportHandles_.clear();
    for (auto& [handle, binder] : imports_) {
      if (binder->tryIncStrong()) dying.push_back(StrongRef::adopt(binder));
    }
    connections.swap(callers_);
    connections.insert(connections.end(), served_.begin(), served_.end());
    served_.clear();
    idle_.clear();
    pendingReleases_.clear();
    idleChanged_.notify_all();
  }
  if (!quiet) {
    logLine("session with pid %d ended: %s", static_cast<int>(peer_.pid), why);
  }
  // Wakes every thread waiting on these connections: calls in flight end now.
  for (const auto& connection : connections) connection->shutdown();
  Process::get().removeSession(this);
  for (const StrongRef& binder : dying) static_cast<RemoteBinder*>(binder.get())->died();
  // What the peer held may run destructors: on the runtime's thread, never under a
  // caller's locks.
  if (!freed.empty() || !dying.empty()) {
    auto held = std::make_shared<std::pair<std::vector<StrongRef>, std::vector<StrongRef>>>(
        std::move(freed), std::move(dying));
    Process::get().runLater([held] {
      held->first.clear();
      held->second.clear();
    });
  }
}

// --- hello ---------------------------------------------------------------------------

binder_status_t parseHelloReply(const ReceivedMessage& message, HelloReply* reply) {
  if (message.header.kind != MessageKind::kHelloReply ||
      message.header.dataSize < kHelloReplyWords * 4) {
    return STATUS_BAD_VALUE;
  }
  reply->status = static_cast<binder_status_t>(loadLe32(message.data));
  std::memcpy(reply->token.data(), message.data + 4, reply->token.size());
  reply->maxConnections = loadLe32(message.data + 20);
  return STATUS_OK;
}

void serveAccepted(const std::shared_ptr<Connection>& connection, AIBinder* root) {
  ReceivedMessage hello;
  if (connection->receive(&hello) != STATUS_OK) return;  // gone before saying anything
  if (hello.header.kind != MessageKind::kHello || hello.header.dataSize != kHelloBytes ||
      hello.header.objectCount != 0 || loadLe32(hello.data) != kProtocolVersion) {
    logLine("refused a connection from pid %d: no hello", static_cast<int>(connection->peer().pid));
    return;
  }
  const auto role = static_cast<HelloRole>(loadLe32(hello.data + 4));
  const bool wantRoot = loadLe32(hello.data + 8) != 0;
  if (role != HelloRole::kCalls && role != HelloRole::kServes) {
    logLine("refused a connection from pid %d: unknown role",
            static_cast<int>(connection->peer().pid));
    return;
  }
  ProcessToken token;
  std::memcpy(token.data(), hello.data + 12, token.size());
  bool created = false;
  // A client offers at most a few connections to call it on; more are refused below.
  constexpr uint32_t kMaxOfferedConnections = 16;
  std::shared_ptr<Session> session = Process::get().session(
      false, token, connection->peer(), std::string(), kMaxOfferedConnections, &created);
  if (session == nullptr) {
    logLine("refused a connection from pid %d: it named another process's session",
            static_cast<int>(connection->peer().pid));
    return;
  }
  if (role == HelloRole::kServes && created) {
    // A connection to call the peer on joins the session that the peer's own calls made.
    // Alone it would make a session that nothing reads, so nothing would notice the peer
    // go, and the connection would stay open for ever.
    logLine("refused a connection from pid %d: offered to be called on outside a session",
            static_cast<int>(connection->peer().pid));
    session->die("no session", true);
    return;
  }
  AParcel answer;
  answer.writeInt32(STATUS_OK);
  const ProcessToken& ours = Process::get().token();
  for (size_t i = 0; i < ours.size(); i += 4) {
    answer.writeInt32(static_cast<int32_t>(loadLe32(ours.data() + i)));
  }
  answer.writeInt32(static_cast<int32_t>(Process::get().maxThreads()));
  if (wantRoot) answer.writeBinder(root);
  MessageHeader header;
  header.kind = MessageKind::kHelloReply;
  if (role == HelloRole::kCalls) {
    session->addServedConnection(connection);
    if (session->sendParcel(connection.get(), header, answer) != STATUS_OK) return;
    session->serve(connection);
    return;
  }
  if (session->sendParcel(connection.get(), header, answer) != STATUS_OK) return;
  if (!session->addCallerConnection(connection)) connection->shutdown();
}

// --- dialling ------------------------------------------------------------------------

binder_status_t dialService(const std::string& servicePath, HelloRole role, bool wantRoot,
                            std::shared_ptr<Connection>* connection, ReceivedMessage* reply) {
  sockaddr_un address;
  UniqueFd directory;
  if (binder_status_t s = socketAddress(servicePath, &address, &directory); s != STATUS_OK) {
    return s;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return statusFromErrno(errno);
  int r;
  do r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  while (r != 0 && errno == EINTR);
  if (r != 0) return errno == ECONNREFUSED || errno == ENOENT ? STATUS_NAME_NOT_FOUND
                                                             : statusFromErrno(errno);
  // A server that accepts and never answers must not hold us for ever.
  timeval timeout{kHandshakeSeconds, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  auto dialled = std::make_shared<Connection>(std::move(fd));
  uint8_t hello[kHelloBytes];
  storeLe32(hello, kProtocolVersion);
  storeLe32(hello + 4, static_cast<uint32_t>(role));
  storeLe32(hello + 8, wantRoot ? 1 : 0);
  std::memcpy(hello + 12, Process::get().token().data(), 16);
  MessageHeader header;
  header.kind = MessageKind::kHello;
  header.dataSize = kHelloBytes;
  if (binder_status_t s = dialled->send(header, hello, nullptr, nullptr); s != STATUS_OK) return s;
  if (binder_status_t s = dialled->receive(reply); s != STATUS_OK) {
    return s == STATUS_WOULD_BLOCK ? STATUS_TIMED_OUT : s;
  }
  if (reply->header.kind != MessageKind::kHelloReply ||
      reply->header.dataSize < kHelloReplyWords * 4) {
    return STATUS_BAD_VALUE;
  }
  timeval none{0, 0};
  ::setsockopt(dialled->fd(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof(none));
  *connection = std::move(dialled);
  return STATUS_OK;
}

}  // namespace binder_host::internal
