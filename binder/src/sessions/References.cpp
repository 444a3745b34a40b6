// References across a session: the objects a message carries, exported under handles and
// imported as remote binders, and the releases that give references back.
#include <algorithm>

#include "base/Log.h"
#include "parcels/Parcel.h"
#include "sessions/Session.h"

namespace binder_host::internal {
namespace {

// Releases sent in one write when owed ones are flushed by the session's deferred work,
// and at most carried ahead of a message.
constexpr size_t kReleaseRun = 256;
constexpr size_t kCarriedReleases = 4096;
constexpr int64_t kMaxFlushBackoffMs = 1000;
// Releases owed to a peer that reads none of them: past this many objects, the session
// ends rather than hold more for it.
constexpr size_t kMaxPendingReleases = 64 * 1024;

// The message's data into the parcel, with the objects made from its table.
binder_status_t adoptBody(ReceivedMessage* message, AParcel* parcel,
                          std::vector<ParcelObject>* objects) {
  if (message->body != nullptr) {
    // Copied out of shared memory into a buffer of its own: the parcel takes it as it is.
    ParcelBytes* body = message->body;
    message->body = nullptr;
    message->data = message->table = nullptr;
    return parcel->adoptReceivedBuffer(body, message->header.dataSize, objects);
  }
  return parcel->adoptReceived(message->data, message->header.dataSize, objects);
}

// The release of count references to the peer's object handle.
MessageHeader releaseHeader(uint64_t handle, uint32_t count) {
  MessageHeader header;
  header.kind = MessageKind::kRelease;
  header.handle = handle;
  header.code = count;
  return header;
}

}  // namespace

struct Session::Flattened {
  std::vector<uint8_t> table;
  std::vector<int> fds;
  std::vector<StrongRef> pinned;  // the peer's own objects, kept until it has read them
  std::vector<uint64_t> exported;  // a reference counted for the peer, one per object
  uint32_t objectCount = 0;

  // The buffers are kept per thread: every message starts afresh, whatever an earlier one
  // left when it stopped early.
  void clear() {
    table.clear();
    fds.clear();
    pinned.clear();
    exported.clear();
    objectCount = 0;
  }
};

void Session::sayNoPoolOnce(const AIBinder* binder) const {
  static std::atomic<bool> said{false};
  if (said.exchange(true, std::memory_order_relaxed)) return;
  logLine("gave pid %d an object of ours (%s) with no thread pool started: its calls to it "
          "reach it only while a thread of ours waits in a call to that process "
          "(ABinderProcess_startThreadPool serves them)",
          static_cast<int>(peer_.pid), binder->interfaceDescriptor().c_str());
}

binder_status_t Session::flatten(const AParcel& parcel, Flattened* out) {
  out->clear();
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
        FutexGuard lock(mutex_);
        if (dead()) return STATUS_DEAD_OBJECT;
        auto [it, added] = exportHandles_.try_emplace(binder, nextHandle_);
        if (added) {
          ++nextHandle_;
          exports_[it->second].binder = StrongRef::share(binder);
          if (!host_.poolStarted()) sayNoPoolOnce(binder);
        }
        ++exports_[it->second].count;
        w.handle = it->second;
        out->exported.push_back(w.handle);
      }
    }
    appendObject(w, &out->table);
    ++out->objectCount;
  }
  return STATUS_OK;
}

binder_status_t Session::sendParcel(Connection* connection, MessageHeader header,
                                    const AParcel& parcel, bool carryReleases,
                                    int64_t deadlineNs, bool post) {
  thread_local Flattened flat;
  if (parcel.objects().empty()) {
    // Most calls: plain data, no table to make.
    if (parcel.dataSize() > kMaxMessageData) return STATUS_FAILED_TRANSACTION;
    flat.clear();
  } else if (binder_status_t s = flatten(parcel, &flat); s != STATUS_OK) {
    return s;
  }
  if (carryReleases && hasPendingReleases_.load(std::memory_order_relaxed)) {
    if (binder_status_t s = flushPendingReleases(connection); s != STATUS_OK) {
      flat.pinned.clear();
      return s;
    }
  }
  header.dataSize = static_cast<uint32_t>(parcel.dataSize());
  header.tableSize = static_cast<uint32_t>(flat.table.size());
  header.objectCount = flat.objectCount;
  header.fdCount = static_cast<uint32_t>(flat.fds.size());
  if (post) {
    std::string refusal;
    const binder_status_t status =
        connection->post(header, parcel.data(), flat.table.data(), flat.fds.data(), &refusal);
    if (status != STATUS_OK) {
      flat.pinned.clear();
      die(status == STATUS_NO_MEMORY ? refusal.c_str() : sendFailure(status));
      return STATUS_DEAD_OBJECT;
    }
    holdUntilRead(connection, header, &flat.pinned);
    if (connection->hasQueued()) watchQueue(connection);
    return STATUS_OK;
  }
  const binder_status_t status =
      connection->send(header, parcel.data(), flat.table.data(), flat.fds.data(), deadlineNs);
  // The session carries on when nothing of a message went (a call's deadline passed
  // first: the connection carries on too), or when only a hello answer's connection is
  // lost (a dialler that gave up on its hello closed it): the peer counts none of the
  // message's references.
  const bool unsent = status == STATUS_TIMED_OUT && deadlineNs != 0 && !connection->cut();
  if (status != STATUS_OK && (unsent || header.kind == MessageKind::kHelloReply)) {
    flat.pinned.clear();
    unexport(flat.exported);
    return status;
  }
  if (status != STATUS_OK) {
    flat.pinned.clear();
    die(status == STATUS_TIMED_OUT && header.kind == MessageKind::kTransaction
            ? "a call's deadline passed in the middle of its request"
            : sendFailure(status));
    return status == STATUS_TIMED_OUT && deadlineNs != 0 ? STATUS_TIMED_OUT : STATUS_DEAD_OBJECT;
  }
  holdUntilRead(connection, header, &flat.pinned);
  return STATUS_OK;
}

StrongRef Session::import(uint64_t handle, std::string_view descriptor, bool vintfStable) {
  FutexGuard lock(mutex_);
  // Nothing is imported into a session that has ended or closed: its references would
  // never be given back, and its calls would fail although the peer lives.
  if (dead()) return StrongRef();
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

binder_status_t Session::receiveParcel(ReceivedMessage* message, AParcel* parcel,
                                       bool* namedOwn) {
  std::vector<ParcelObject> objects;
  const MessageHeader& header = message->header;
  if (header.objectCount == 0 && header.tableSize == 0 && header.fdCount == 0) {
    return adoptBody(message, parcel, &objects);  // most calls: plain data, no table
  }
  thread_local std::vector<WireObject> wire;
  if (binder_status_t s = decodeObjectTable(message->header, message->data, message->table, &wire);
      s != STATUS_OK) {
    return s;
  }
  objects.reserve(wire.size());
  size_t nextFd = 0;
  for (const WireObject& w : wire) {
    ParcelObject o;
    o.offset = w.offset;
    o.kind = static_cast<ObjectKind>(w.kind);
    if (o.kind == ObjectKind::kBinder) {
      if ((w.flags & kBinderReceiversOwn) != 0) {
        if (namedOwn != nullptr) *namedOwn = true;
        FutexGuard lock(mutex_);
        auto it = exports_.find(w.handle);
        if (it == exports_.end()) return STATUS_BAD_VALUE;  // an object we never gave out
        o.binder = StrongRef::share(it->second.binder.get());
      } else {
        o.binder = import(w.handle, w.descriptor, (w.flags & kBinderVintfStable) != 0);
        if (o.binder.get() == nullptr) return STATUS_DEAD_OBJECT;
      }
    } else if (o.kind == ObjectKind::kFileDescriptor) {
      o.fd = std::move(message->fds[nextFd++]);
    }
    objects.push_back(std::move(o));
  }
  return adoptBody(message, parcel, &objects);
}

binder_status_t Session::handleRelease(const MessageHeader& header) {
  StrongRef freed;
  bool accepted = false;
  {
    FutexGuard lock(mutex_);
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
    // The last reference may run the object's destructor: on the session's deferred work,
    // in order with its other notifications, never on a thread that may hold its
    // caller's locks.
    auto held = std::make_shared<StrongRef>(std::move(freed));
    defer([held] { held->reset(); });
    closeIfUnused();
  }
  return STATUS_OK;
}

void Session::holdUntilRead(Connection* connection, const MessageHeader& header,
                            std::vector<StrongRef>* references) {
  if (references->empty()) return;
  std::vector<StrongRef> routed;
  if (header.kind == MessageKind::kTransaction && (header.flags & kFlagOneway) != 0) {
    std::vector<StrongRef> kept;
    FutexGuard lock(mutex_);
    if (std::shared_ptr<Connection> held = callerLocked(connection)) {
      for (StrongRef& r : *references) {
        std::weak_ptr<Connection>& on = releaseOn_[static_cast<RemoteBinder*>(r.get())->handle()];
        const std::shared_ptr<Connection> current = on.lock();
        if (current == nullptr || current == held) {
          on = held;
          routed.push_back(std::move(r));
        } else {
          kept.push_back(std::move(r));  // a call on another connection named it too
        }
      }
      references->swap(kept);
    }
  }
  if (!references->empty()) keepUntilAnswered(connection, references);
  routed.clear();  // the last reference of one may go here: its release goes on connection
}

void Session::keepUntilAnswered(const Connection* connection,
                                std::vector<StrongRef>* references) {
  FutexGuard lock(mutex_);
  if (dead()) return;  // let go by the caller: the session has let go of everything
  std::vector<StrongRef>& kept = kept_[connection];
  if (kept.empty()) keptOn_.fetch_add(1, std::memory_order_release);
  for (StrongRef& r : *references) kept.push_back(std::move(r));
  references->clear();
}

void Session::answeredOn(const Connection* connection) {
  if (keptOn_.load(std::memory_order_acquire) == 0) return;
  std::vector<StrongRef> freed;  // let go outside the lock: the last may release an import
  {
    FutexGuard lock(mutex_);
    auto it = kept_.find(connection);
    if (it == kept_.end()) return;
    freed.swap(it->second);
    kept_.erase(it);
    keptOn_.fetch_sub(1, std::memory_order_release);
  }
}

std::shared_ptr<Connection> Session::callerLocked(const Connection* connection) const {
  for (const auto& c : callers_) {
    if (c.get() == connection) return c;
  }
  return nullptr;
}

void Session::dropImport(RemoteBinder* binder) {
  bool overLimit = false;
  {
    FutexGuard lock(mutex_);
    auto it = imports_.find(binder->handle());
    if (it != imports_.end() && it->second == binder) imports_.erase(it);
    uint32_t count = std::exchange(binder->received_, 0);
    if (auto route = releaseOn_.find(binder->handle()); route != releaseOn_.end()) {
      std::shared_ptr<Connection> on = route->second.lock();
      releaseOn_.erase(route);
      if (on != nullptr && count > 0 && !dead()) {
        RoutedReleases& routed = routed_[on.get()];
        routed.connection = on;
        routed.counts[binder->handle()] += count;
        count = 0;
        if (!flushScheduled_) scheduleFlushLocked(0);
      }
    }
    if (count > 0 && !dead()) {
      // Queued, never sent here: the thread letting go may be the application's, and the
      // peer may read nothing for a while.
      pendingReleases_[binder->handle()] += count;
      hasPendingReleases_.store(true, std::memory_order_relaxed);
      if (!flushScheduled_) scheduleFlushLocked(0);
      overLimit = pendingReleases_.size() > kMaxPendingReleases;
    }
  }
  if (overLimit) die("owes the peer more releases than it reads");
  closeIfUnused();
}

void Session::scheduleFlushLocked(int64_t delayMs) {
  flushScheduled_ = true;
  std::weak_ptr<Session> weak = weak_from_this();
  auto flush = [weak] {
    if (auto self = weak.lock()) self->flushReleases();
  };
  if (delayMs == 0) {
    tasks_->post(std::move(flush));
  } else {
    tasks_->postAfter(delayMs, std::move(flush));
  }
}

void Session::sendRoutedReleases() {
  std::vector<RoutedReleases> routes;
  {
    FutexGuard lock(mutex_);
    if (dead()) return;
    for (auto& [connection, routed] : routed_) routes.push_back(std::move(routed));
    routed_.clear();
  }
  for (RoutedReleases& routed : routes) {
    std::shared_ptr<Connection> on = routed.connection.lock();
    std::vector<MessageHeader> run;
    for (const auto& [handle, count] : routed.counts) run.push_back(releaseHeader(handle, count));
    binder_status_t s = STATUS_DEAD_OBJECT;
    std::string refusal;
    {
      FutexGuard lock(mutex_);
      if (on != nullptr && callerLocked(on.get()) == nullptr) on.reset();
    }
    if (on != nullptr) s = on->tryPostRun(run.data(), run.size(), &refusal);
    if (s == STATUS_OK) {
      if (on->hasQueued()) watchQueue(on.get());
      continue;
    }
    if (on != nullptr && s != STATUS_WOULD_BLOCK) {
      die(s == STATUS_NO_MEMORY ? refusal.c_str() : sendFailure(s));
      return;
    }
    FutexGuard lock(mutex_);
    if (dead()) return;
    if (on == nullptr) {
      // The connection has gone, and with it the calls it carried: any connection will do.
      for (const auto& [handle, count] : routed.counts) pendingReleases_[handle] += count;
      hasPendingReleases_.store(true, std::memory_order_relaxed);
    } else {
      // A sender holds the connection now: again in a moment.
      RoutedReleases& back = routed_[on.get()];
      back.connection = on;
      for (const auto& [handle, count] : routed.counts) back.counts[handle] += count;
    }
    if (!flushScheduled_) scheduleFlushLocked(10);
  }
}

void Session::flushReleases() {
  {
    FutexGuard lock(mutex_);
    flushScheduled_ = false;
  }
  sendRoutedReleases();
  std::shared_ptr<Connection> connection;
  bool borrowed = false;  // an idle caller connection, given back afterwards
  {
    FutexGuard lock(mutex_);
    if (dead() || pendingReleases_.empty()) return;
    // A connection the peer reads now: a caller connection nobody uses (a thread of its
    // pool waits on each), else a watch connection of the peer's. With neither, the
    // releases go with the next message we send it.
    if (!idle_.empty()) {
      connection = std::move(idle_.back());
      idle_.pop_back();
      ++busy_;
      borrowed = true;
    } else if (!dialer_ && !watching_.empty()) {
      connection = watching_.front();
    } else {
      return;
    }
  }
  size_t sent = 0;
  size_t tried = 0;
  const bool failed = !sendOwedReleases(connection.get(), kReleaseRun, &sent, &tried);
  {
    FutexGuard lock(mutex_);
    if (borrowed) {
      --busy_;
      if (!dead()) idle_.push_back(connection);
      idleChanged_.notify_one();
    }
    if (!failed && !dead()) {
      if (!pendingReleases_.empty()) {
        // A full socket: the peer is slow or stopped; try again later, less and less often.
        flushBackoffMs_ =
            sent < tried ? std::min(std::max<int64_t>(flushBackoffMs_ * 2, 10), kMaxFlushBackoffMs)
                         : 0;
        if (!flushScheduled_) scheduleFlushLocked(flushBackoffMs_);
      } else {
        flushBackoffMs_ = 0;
      }
    }
  }
  if (borrowed) closeIfUnused();
}

bool Session::sendOwedReleases(Connection* connection, size_t most, size_t* sent,
                               size_t* tried) {
  std::vector<MessageHeader> run;
  {
    FutexGuard lock(mutex_);
    takeReleasesLocked(most, &run);
  }
  size_t taken = 0;
  const binder_status_t s =
      run.empty() ? STATUS_OK : connection->trySendRun(run.data(), run.size(), &taken);
  if (sent != nullptr) *sent = taken;
  if (tried != nullptr) *tried = run.size();
  if (s != STATUS_OK && s != STATUS_WOULD_BLOCK) {
    die("send failed");
    return false;
  }
  FutexGuard lock(mutex_);
  giveBackReleasesLocked(run, s == STATUS_OK ? taken : 0);
  return true;
}

void Session::unexport(const std::vector<uint64_t>& handles) {
  if (handles.empty()) return;
  std::vector<StrongRef> freed;  // let go outside the lock: may run a destructor
  {
    FutexGuard lock(mutex_);
    for (uint64_t handle : handles) {
      auto it = exports_.find(handle);
      if (it == exports_.end() || it->second.count == 0) continue;
      if (--it->second.count > 0) continue;
      exportHandles_.erase(it->second.binder.get());
      freed.push_back(std::move(it->second.binder));
      exports_.erase(it);
    }
  }
  if (!freed.empty()) {
    auto held = std::make_shared<std::vector<StrongRef>>(std::move(freed));
    defer([held] { held->clear(); });
  }
}

void Session::takeReleasesLocked(size_t most, std::vector<MessageHeader>* run) {
  for (auto it = pendingReleases_.begin(); it != pendingReleases_.end() && run->size() < most;) {
    run->push_back(releaseHeader(it->first, it->second));
    it = pendingReleases_.erase(it);
  }
  hasPendingReleases_.store(!pendingReleases_.empty(), std::memory_order_relaxed);
}

void Session::giveBackReleasesLocked(const std::vector<MessageHeader>& run, size_t sent) {
  for (size_t i = sent; i < run.size(); ++i) pendingReleases_[run[i].handle] += run[i].code;
  hasPendingReleases_.store(!pendingReleases_.empty(), std::memory_order_relaxed);
}

binder_status_t Session::flushPendingReleases(Connection* connection) {
  // Ahead of the message, as far as the connection takes them now: a message never waits
  // on its peer for releases. The rest go with the next message, or the deferred flush.
  if (!sendOwedReleases(connection, kCarriedReleases)) return STATUS_DEAD_OBJECT;
  FutexGuard lock(mutex_);
  if (!pendingReleases_.empty() && !flushScheduled_) scheduleFlushLocked(10);
  return STATUS_OK;
}

}  // namespace binder_host::internal
