// The shared-memory path of a connection: messages written into the outgoing ring and
// copied out of the incoming one, markers for the messages that the socket carries,
// doorbells, and the short spin of a thread that waits for the next message.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Log.h"
#include "objects/Status.h"
#include "wire/Connection.h"

namespace binder_host::internal {
namespace {

constexpr size_t kInitialRingBuffer = 32 * 1024;
// The data of a message without a body.
constexpr uint8_t kNoBytes[1] = {0};
// A writer publishes a long message this many bytes at a time, so that the reader copies
// out the first part while the rest is being written.
constexpr size_t kPublishBytes = 16 * 1024;
// A writer that finds the ring full looks this often whether the connection has ended.
constexpr int kRoomWaitMs = 10;
// The bytes of a ring a side asks the processor for ahead of its copies: a small message
// whole, header and all.
constexpr size_t kPrefetchBytes = 256;
// A spinning thread reads the clock once in this many looks at the ring.
constexpr uint32_t kLooksPerClockRead = 16;

}  // namespace

struct Connection::SharedPath {
  SharedRegion out;  // written by this side
  SharedRegion in;   // written by the peer
  uint32_t writePos = 0;  // guarded by sendMutex_: what we have written; never read back
  // Guarded by sendMutex_: the reader's index as last read and checked. The room it leaves
  // is never more than there is, so the index (a line the reader writes on every message)
  // is read again only when a write needs more room than it leaves.
  uint32_t headSeen = 0;
  // Receive side, owned by the receiving thread.
  uint32_t readPos = 0;          // what we have read: the peer's copy in the region is ignored
  // The message being copied out of the ring: its header, and its body (data, then table)
  // in a buffer a parcel can adopt; between messages one of the thread's kept buffers.
  uint8_t headerBytes[kHeaderSize];
  ParcelBytes body;
  size_t have = 0;               // its bytes copied so far, header included
  size_t total = 0;              // its size, known once its header is here
  MessageHeader header;
  bool handedOut = false;  // the last receive gave it out
  bool tookBytes = false;  // the last look at the ring copied some of the message out
  // When a receive first found the message unfinished, 0 before: past the reply timeout
  // from then, the peer has left it so.
  int64_t unfinishedSinceNs = 0;
  bool abandoned = false;  // it was left unfinished past that
  // No message is part way through being copied out: none begun, or the last one whole
  // and handed out.
  bool betweenMessages() const { return have == 0 || handedOut; }
  uint32_t markers = 0;    // markers read whose socket message has not been taken yet
  // A socket message read before its marker: delivered when the marker comes, which must
  // be in the ring already, since the sender wrote it before it sent.
  bool held = false;
  ReceivedMessage heldMessage;
  bool armed = false;  // the last receive left the reader-sleeping flag set
  bool spun = false;   // the next message came while this side spun for it
  // The last clock reading of the spin that found the next message, 0 when it found it
  // before its first one.
  int64_t spinClockNs = 0;
  SpinEstimate estimate;
  std::atomic<bool> shut{false};
  std::atomic<int64_t> lastSendNs{0};  // when this side last sent a message, 0 once answered
  std::atomic<int64_t> lastReceiveNs{0};  // when this side last took a message
  // The last message sent came longer than the spin cap after the last one taken: the
  // peer's thread has stopped spinning on the connection by then and sleeps, so its answer
  // needs a wake-up and comes later than any spin is worth; the wait for it sleeps at once.
  std::atomic<bool> quietSend{true};
  // The peer's reader was not asleep when this side last published: its thread is up, and
  // if it waits for this side's message it spins for it.
  std::atomic<bool> peerAwake{false};
};

// Here, where the shared path is a complete type.
Connection::Connection(UniqueFd fd) : fd_(std::move(fd)) {
  socklen_t length = sizeof(peer_);
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &peer_, &length) != 0) {
    peer_ = ucred{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  }
}

Connection::~Connection() = default;

void Connection::attachShared(SharedRegion outgoing, SharedRegion incoming) {
  auto path = std::make_unique<SharedPath>();
  path->out = std::move(outgoing);
  path->in = std::move(incoming);
  path->armed = true;  // as the writer made the region: asleep until the first receive
  shared_ = std::move(path);
}

void Connection::shutdown() {
  if (shared_ != nullptr) {
    shared_->shut.store(true, std::memory_order_release);
    futexWake(&shared_->out.control()->head);  // a sender waiting for room
  }
  ::shutdown(fd_.get(), SHUT_RDWR);
}

bool Connection::midMessage() const {
  return inEnd_ > inStart_ ||
         (shared_ != nullptr && !shared_->betweenMessages());
}

bool Connection::ringReady() const {
  return shared_->in.control()->tail.load(std::memory_order_acquire) != shared_->readPos;
}

bool Connection::armSleep() {
  SharedPath& p = *shared_;
  RingControl* c = p.in.control();
  // Paired with the sender's store of the tail and load of this flag, both sequentially
  // consistent: either it sees the flag and rings, or we see its bytes here.
  c->readerSleeping.store(1, std::memory_order_seq_cst);
  if (c->tail.load(std::memory_order_seq_cst) != p.readPos) {
    c->readerSleeping.store(0, std::memory_order_relaxed);
    return false;
  }
  p.armed = true;
  return true;
}

bool Connection::ringBufferReleased() const {
  return shared_ == nullptr || shared_->body.capacity() == 0;
}

size_t Connection::ringBufferBytes() const {
  return shared_ == nullptr ? 0 : shared_->body.size();
}

void Connection::releaseRingBuffer() {
  SharedPath& p = *shared_;
  if (p.held || !p.betweenMessages() || p.body.capacity() == 0) return;
  p.have = p.total = 0;
  p.handedOut = false;
  // Back with the thread's kept parcel buffers (a bounded few), or freed.
  keepBuffer(&p.body);
  ParcelBytes().swap(p.body);
}

bool Connection::awaitNext(bool maySpin, const SpinCheck* check) {
  if (shared_ == nullptr) return hasBufferedMessage();
  SharedPath& p = *shared_;
  if (p.held || hasBufferedMessage()) return true;
  return (maySpin && spinForNext(check)) || !armSleep();
}

bool Connection::spinForNext(const SpinCheck* check) {
  SharedPath& p = *shared_;
  const int64_t budget = p.estimate.budgetNs(p.peerAwake.load(std::memory_order_relaxed));
  if (budget <= 0) return false;
  // The next message's buffer is taken now, while the peer works, rather than once the
  // message is here. Between messages the connection held none: the last one's went to
  // its parcel.
  if (p.body.capacity() == 0 && !p.held && p.betweenMessages()) {
    try {
      reserveBuffer(&p.body, 1, false);
    } catch (const std::bad_alloc&) {
      // Taken with the message then, or its receive fails as it would have.
    }
  }
  if (!spinUntilReady(budget, nullptr, check)) return false;
  p.spun = true;
  return true;
}

bool Connection::spinUntilReady(int64_t budgetNs, int64_t* deadline, const SpinCheck* check) {
  SharedPath& p = *shared_;
  int64_t own = 0;
  if (deadline == nullptr) deadline = &own;
  for (uint32_t i = 1; !ringReady(); ++i) {
    spinPause();
    if (i % kLooksPerClockRead == 0) {
      const int64_t now = monotonicNs();
      p.spinClockNs = now;
      if (*deadline == 0) {
        *deadline = now + budgetNs;
      } else if (now >= *deadline) {
        return false;
      }
      if (check != nullptr && check->othersWaiting(check->context)) return false;
    }
  }
  return true;
}

bool Connection::spinForRest(int64_t* deadline) {
  SharedPath& p = *shared_;
  // Only in the middle of a message, while its writer is still writing it (this look took
  // bytes of it), and for at most the spin cap in one receive: a peer that dribbles its
  // bytes does not hold the thread, and one that rings without writing more costs a look.
  if (p.betweenMessages() || !p.tookBytes || spinCapNs() == 0) return false;
  return spinUntilReady(spinCapNs(), deadline);
}

bool Connection::abandonedMessage() const { return shared_ != nullptr && shared_->abandoned; }

bool Connection::unfinishedTooLong() {
  SharedPath& p = *shared_;
  if (p.betweenMessages()) return false;
  const int64_t limitMs = replyTimeoutMs();
  if (limitMs == 0) return false;
  const int64_t now = monotonicNs();
  if (p.unfinishedSinceNs == 0) {
    p.unfinishedSinceNs = now;
    return false;
  }
  if (now - p.unfinishedSinceNs <= limitMs * 1000000) return false;
  p.abandoned = true;
  return true;
}

binder_status_t Connection::receiveShared(ReceivedMessage* message, bool wait, size_t maxTotal) {
  SharedPath& p = *shared_;
  message->fds.clear();
  message->body = nullptr;
  if (p.shut.load(std::memory_order_acquire)) return STATUS_DEAD_OBJECT;
  bool drain = false;
  if (p.armed) {
    // Asleep until now: a wake may wait on the socket.
    p.armed = false;
    p.in.control()->readerSleeping.store(0, std::memory_order_relaxed);
    drain = true;
  }
  // A wait for an answer to a message sent after a quiet spell neither spins nor teaches the
  // estimate: what it waits is a wake-up, not what answers take while both sides are busy.
  const bool quiet = wait && p.quietSend.load(std::memory_order_relaxed);
  bool spinTried = quiet;
  int64_t restDeadline = 0;  // of the spin for the rest of a message begun
  while (true) {
    // A wait does not look at the socket when the ring is empty: it spins, then sleeps on
    // the socket and looks when that wakes it (a wake, a socket message whose marker is in
    // the ring, or the peer's end), so the look would cost a receive for nothing.
    const binder_status_t s = takeShared(message, maxTotal, drain, !wait);
    drain = false;
    if (s == STATUS_OK) {
      // A load and a store, not an exchange: a send on another thread in between loses
      // only one measure of the estimate, and a locked instruction is not paid per message.
      const int64_t sent = p.lastSendNs.load(std::memory_order_relaxed);
      if (sent != 0) p.lastSendNs.store(0, std::memory_order_relaxed);
      // A message that a spin found needs no clock reading of its own: the spin's last
      // one is at most a few looks old, and one that came before the spin read the clock
      // came right after this side's send.
      int64_t now = p.spinClockNs;
      if (now == 0 && p.spun) now = sent;
      if (now == 0 || !p.spun) now = monotonicNs();
      if (sent != 0 && !quiet) p.estimate.record(now - sent, p.spun);
      p.lastReceiveNs.store(now, std::memory_order_relaxed);
      p.spun = false;
      p.spinClockNs = 0;
      return STATUS_OK;
    }
    if (s != STATUS_WOULD_BLOCK) return s;
    // A message begun in the ring has as long as a reply may take to be finished.
    if (p.markers == 0 && unfinishedTooLong()) return STATUS_TIMED_OUT;
    if (!wait) {
      if (p.markers == 0 && (spinForRest(&restDeadline) || !armSleep())) continue;
      return STATUS_WOULD_BLOCK;
    }
    if (p.markers == 0) {
      if (spinForRest(&restDeadline)) continue;
      if (!spinTried) {
        spinTried = true;
        if (spinForNext()) continue;
      }
      if (!armSleep()) continue;
    }
    // Asleep on the socket: a wake, the socket message a marker announced, or the end.
    // Past a receive's deadline it returns asleep: the peer's next publish rings, and
    // whoever reads the connection next takes it.
    pollfd pfd{fd_.get(), POLLIN | POLLRDHUP, 0};
    int r;
    do r = ::poll(&pfd, 1, waitMsUntil(receiveDeadlineNs_)); while (r < 0 && errno == EINTR);
    if (r < 0) return statusFromErrno(errno);
    if (r == 0) return STATUS_TIMED_OUT;
    if (p.armed) {
      p.armed = false;
      p.in.control()->readerSleeping.store(0, std::memory_order_relaxed);
    }
    if (p.shut.load(std::memory_order_acquire)) return STATUS_DEAD_OBJECT;
    drain = true;
  }
}

binder_status_t Connection::takeShared(ReceivedMessage* message, size_t maxTotal, bool drain,
                                       bool lookIfEmpty) {
  SharedPath& p = *shared_;
  // What the socket said when we looked (a peer that went): told only after the ring's
  // messages, which it sent before it went.
  binder_status_t socketStatus = STATUS_OK;
  bool looked = false;
  // Takes the wakes on the socket; a message that is not one is held for its marker.
  auto look = [&] {
    looked = true;
    while (true) {
      const binder_status_t s = receiveSocket(message, false, maxTotal);
      if (s == STATUS_WOULD_BLOCK) return;
      if (s != STATUS_OK) {
        socketStatus = s;
        return;
      }
      if (message->header.kind != MessageKind::kWake) {
        p.held = true;
        p.heldMessage = std::move(*message);
        message->fds.clear();
        return;
      }
      if (inEnd_ - inStart_ == consumed_) return;  // nothing more buffered: no more reads
    }
  };
  while (true) {
    if (p.held) {
      const binder_status_t s = ringTake(message, maxTotal);
      if (s == STATUS_WOULD_BLOCK) return STATUS_BAD_VALUE;  // a socket message no marker announced
      if (s != STATUS_OK) return s;
      if (message->header.kind == MessageKind::kSocketNext) {
        *message = std::move(p.heldMessage);
        p.heldMessage = ReceivedMessage();
        p.held = false;
        releaseRingBuffer();  // taken for a ring message that did not come
      }
      return STATUS_OK;
    }
    if (p.markers > 0) {
      const binder_status_t s = receiveSocket(message, false, maxTotal);
      if (s != STATUS_OK) return s;
      if (message->header.kind == MessageKind::kWake) continue;
      --p.markers;
      releaseRingBuffer();  // taken for a ring message that did not come
      return STATUS_OK;
    }
    if (drain && !looked) {
      look();
      continue;
    }
    const binder_status_t s = ringTake(message, maxTotal);
    if (s == STATUS_OK) {
      if (message->header.kind != MessageKind::kSocketNext) return STATUS_OK;
      ++p.markers;
      continue;
    }
    if (s != STATUS_WOULD_BLOCK) return s;
    if (socketStatus != STATUS_OK) return socketStatus;
    if (looked || !lookIfEmpty) return STATUS_WOULD_BLOCK;
    look();  // the ring has nothing whole: whether the peer went, or sent on the socket
  }
}

binder_status_t Connection::ringTake(ReceivedMessage* message, size_t maxTotal) {
  SharedPath& p = *shared_;
  if (p.handedOut) {
    p.have = p.total = 0;
    p.handedOut = false;
  }
  p.tookBytes = false;
  RingControl* c = p.in.control();
  const auto capacity = static_cast<uint32_t>(p.in.capacity());
  // The peer's index, read once and checked: everything below uses this copy.
  const uint32_t tail = c->tail.load(std::memory_order_acquire);
  uint32_t available = tail - p.readPos;
  if (available > capacity) return STATUS_BAD_VALUE;
  if (available == 0) return STATUS_WOULD_BLOCK;
  p.tookBytes = true;
  if (p.have == 0) {
    prefetchRing(p.in, p.readPos, std::min<size_t>(available, kPrefetchBytes), false);
  }
  auto copyOut = [&](uint8_t* to, size_t n) {
    const size_t at = p.readPos & (capacity - 1);
    const size_t first = std::min<size_t>(n, capacity - at);
    copyFromShared(to, p.in.data() + at, first);
    if (n > first) copyFromShared(to + first, p.in.data(), n - first);
    p.readPos += static_cast<uint32_t>(n);
    p.have += n;
    available -= static_cast<uint32_t>(n);
  };
  if (p.have < kHeaderSize) {
    if (const size_t at = p.readPos & (capacity - 1);
        p.have == 0 && available >= kHeaderSize && at + kHeaderSize <= capacity) {
      // The usual case, a whole header in one piece: a copy of a fixed size, inline.
      copyFromShared(p.headerBytes, p.in.data() + at, kHeaderSize);
      p.readPos += static_cast<uint32_t>(kHeaderSize);
      p.have = kHeaderSize;
      available -= static_cast<uint32_t>(kHeaderSize);
    } else {
      copyOut(p.headerBytes + p.have, std::min<size_t>(available, kHeaderSize - p.have));
    }
    if (p.have == kHeaderSize) {
      // Only our private copy is looked at.
      MessageHeader h;
      if (decodeHeader(p.headerBytes, &h) != STATUS_OK) return STATUS_BAD_VALUE;
      // Descriptors never travel in the ring, nor the socket's own messages.
      if (h.fdCount != 0 || h.kind == MessageKind::kWake || h.kind == MessageKind::kHello ||
          h.kind == MessageKind::kHelloReply ||
          (h.kind == MessageKind::kSocketNext && h.bodySize() != 0)) {
        return STATUS_BAD_VALUE;
      }
      p.total = kHeaderSize + h.bodySize();
      if (p.total > maxTotal) return STATUS_FAILED_TRANSACTION;
      p.header = h;
    }
  }
  if (p.have >= kHeaderSize && p.have < p.total && available > 0) {
    const size_t n = std::min<size_t>(available, p.total - p.have);
    const size_t at = p.have - kHeaderSize;  // where in the body these bytes go
    if (p.body.size() < at + n) {
      // Grows with the bytes that came, to at most twice them (and at least the first
      // buffer's size): never with a size that a header only announces. A buffer the thread
      // kept serves when it is large enough; a new one is not zeroed, as it is written here
      // before anything reads it.
      const size_t size = std::min(p.total - kHeaderSize,
                                   std::max({at + n, 2 * at, kInitialRingBuffer}));
      if (!chargeReceiving(size + in_.size())) return STATUS_NO_MEMORY;
      try {
        reserveBuffer(&p.body, size, false);
        p.body.resize(size);
      } catch (const std::bad_alloc&) {
        return STATUS_NO_MEMORY;
      }
    }
    copyOut(p.body.data() + at, n);
  }
  // Room for the writer; paired with its flag as the reader's sleep is with ours.
  c->head.store(p.readPos, std::memory_order_seq_cst);
  if (c->writerWaiting.load(std::memory_order_seq_cst) != 0 &&
      c->writerWaiting.exchange(0, std::memory_order_seq_cst) != 0) {
    tellWriterOfRoom();
  }
  if (p.have < kHeaderSize || p.have < p.total) return STATUS_WOULD_BLOCK;
  message->header = p.header;
  message->data = p.total > kHeaderSize ? p.body.data() : kNoBytes;
  message->table = message->data + p.header.dataSize;
  message->fds.clear();
  message->body = p.total > kHeaderSize ? &p.body : nullptr;
  p.handedOut = true;
  p.unfinishedSinceNs = 0;
  return STATUS_OK;
}

void Connection::publishLocked() {
  SharedPath& p = *shared_;
  RingControl* c = p.out.control();
  c->tail.store(p.writePos, std::memory_order_seq_cst);
  const bool asleep = c->readerSleeping.load(std::memory_order_seq_cst) != 0;
  p.peerAwake.store(!asleep, std::memory_order_relaxed);
  if (asleep && c->readerSleeping.exchange(0, std::memory_order_seq_cst) != 0) {
    ringDoorbellLocked();
  }
}

void Connection::publishPartLocked() {
  SharedPath& p = *shared_;
  RingControl* c = p.out.control();
  // A part of a message whose rest follows: a release store, which does not wait until the
  // part's bytes have left this core before the next part is written, as the full barrier
  // of a publication would. A reader seen asleep is rung at once; one that this look
  // misses is rung by the message's last publication, which pairs with its flag in full.
  c->tail.store(p.writePos, std::memory_order_release);
  if (c->readerSleeping.load(std::memory_order_relaxed) != 0) publishLocked();
}

void Connection::tellWriterOfRoom() {
  futexWake(&shared_->in.control()->head);
  // A writer whose message waits in its outgoing queue sleeps on the socket, in its loop.
  // A send of this side's is under way: the next take rings instead (and the writer's own
  // watch looks now and then).
  const auto ringLater = [this] {
    shared_->in.control()->writerWaiting.store(1, std::memory_order_seq_cst);
  };
  if (!sendMutex_.try_lock()) return ringLater();
  FutexGuard lock(sendMutex_, FutexGuard::Adopt{});
  if (socketMidMessageLocked()) return ringLater();
  ringDoorbellLocked();
}

void Connection::ringDoorbellLocked() {
  // Never inside a queued message that has gone in part on the socket: its rest comes first.
  if (socketMidMessageLocked()) return;
  // The rest of a wake the socket took in part goes first, so the stream stays whole; a
  // socket that takes none of it now holds wakes the reader has not read yet.
  if (sendOwedNowLocked() != STATUS_OK) return;
  MessageHeader wake;
  wake.kind = MessageKind::kWake;
  uint8_t bytes[kHeaderSize];
  encodeHeader(wake, bytes);
  ssize_t n;
  do n = ::send(fd_.get(), bytes, kHeaderSize, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  // A socket too full for a wake holds wakes the reader has not read: it wakes anyway. A
  // peer that went is seen by the next receive.
  if (n > 0 && static_cast<size_t>(n) < kHeaderSize) owed_.assign(bytes + n, bytes + kHeaderSize);
}

binder_status_t Connection::waitForRoomLocked(uint32_t head, SendDeadline* deadline) {
  SharedPath& p = *shared_;
  RingControl* c = p.out.control();
  int waitMs = kRoomWaitMs;
  if (deadline != nullptr) {
    const int left = deadline->waitMs();
    if (left == 0) return STATUS_TIMED_OUT;
    if (left > 0) waitMs = std::min(waitMs, left);
  }
  c->writerWaiting.store(1, std::memory_order_seq_cst);
  if (c->head.load(std::memory_order_seq_cst) != head) return STATUS_OK;
  // As a blocked socket send: as long as the peer lives and reads nothing (or the deadline
  // allows), but woken when the connection is shut down or the peer goes.
  futexWait(&c->head, head, waitMs);
  if (p.shut.load(std::memory_order_acquire) || peerHungUp()) return STATUS_DEAD_OBJECT;
  return STATUS_OK;
}

binder_status_t Connection::ringWriteLocked(const iovec* iov, size_t count, bool wait,
                                            SendDeadline* deadline, bool* moved) {
  SharedPath& p = *shared_;
  if (p.shut.load(std::memory_order_acquire)) return STATUS_DEAD_OBJECT;
  RingControl* c = p.out.control();
  const auto capacity = static_cast<uint32_t>(p.out.capacity());
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += iov[i].iov_len;
  if (wait && deadline != nullptr && deadline->bounded() && total <= capacity) {
    // A message with a deadline that the ring can hold goes whole or not at all: room for
    // all of it first, so that a deadline that passes leaves no part of it behind.
    while (capacity - (p.writePos - p.headSeen) < total) {
      const uint32_t head = c->head.load(std::memory_order_acquire);
      if (p.writePos - head > capacity) return STATUS_BAD_VALUE;  // the peer wrote its index wrong
      p.headSeen = head;
      if (capacity - (p.writePos - head) >= total) break;
      if (binder_status_t s = waitForRoomLocked(head, deadline); s != STATUS_OK) return s;
    }
  }
  const uint32_t startPos = p.writePos;
  const binder_status_t s = ringWriteBodyLocked(iov, count, total, wait, deadline);
  if (moved != nullptr && p.writePos != startPos) *moved = true;
  return s;
}

binder_status_t Connection::ringWriteBodyLocked(const iovec* iov, size_t count, size_t total,
                                                bool wait, SendDeadline* deadline) {
  SharedPath& p = *shared_;
  RingControl* c = p.out.control();
  const auto capacity = static_cast<uint32_t>(p.out.capacity());
  size_t unpublished = 0;
  const size_t start = p.writePos & (capacity - 1);
  // The usual case: room by the reader's index as last read, no wrap, one publication.
  const bool inOnePiece = total <= kPublishBytes &&
                          total <= capacity - (p.writePos - p.headSeen) &&
                          start + total <= capacity;
  if (inOnePiece) {
    uint8_t* to = p.out.data() + start;
    for (size_t i = 0; i < count; ++i) {
      copyToShared(to, static_cast<const uint8_t*>(iov[i].iov_base), iov[i].iov_len);
      to += iov[i].iov_len;
    }
    p.writePos += static_cast<uint32_t>(total);
  }
  for (size_t i = inOnePiece ? count : 0; i < count; ++i) {
    const auto* from = static_cast<const uint8_t*>(iov[i].iov_base);
    size_t left = iov[i].iov_len;
    while (left > 0) {
      uint32_t head = p.headSeen;
      uint32_t used = p.writePos - head;
      if (used + left > capacity || used == capacity) {
        head = c->head.load(std::memory_order_acquire);
        used = p.writePos - head;
        if (used > capacity) return STATUS_BAD_VALUE;  // the peer wrote its index wrong
        p.headSeen = head;
      }
      // A writer that waits takes its room a good part at a time: a reader that frees a few
      // bytes at a time cannot keep it writing a few bytes at a time.
      const size_t wanted = wait ? std::min<size_t>(left, capacity / 4) : 1;
      if (capacity - used < wanted) {
        if (!wait) return STATUS_WOULD_BLOCK;
        publishLocked();  // the reader may be waiting for what is there
        if (binder_status_t s = waitForRoomLocked(head, deadline); s != STATUS_OK) return s;
        continue;
      }
      const size_t n = std::min({left, size_t{capacity - used}, kPublishBytes - unpublished});
      const size_t at = p.writePos & (capacity - 1);
      const size_t first = std::min<size_t>(n, capacity - at);
      copyToShared(p.out.data() + at, from, first);
      if (n > first) copyToShared(p.out.data(), from + first, n - first);
      p.writePos += static_cast<uint32_t>(n);
      from += n;
      left -= n;
      unpublished += n;
      if (unpublished == kPublishBytes) {
        publishPartLocked();
        unpublished = 0;
        // A part's worth of room the reader made: the time for a bounded send starts again
        // (not for every byte, so that a reader can't keep it going a byte at a time).
        if (deadline != nullptr) deadline->progressed();
      }
    }
  }
  publishLocked();
  // The lines of the next message, while this side waits for the answer to this one.
  prefetchRing(p.out, p.writePos,
               std::min<size_t>(kPrefetchBytes, capacity - (p.writePos - p.headSeen)), true);
  // A message that may wait for an answer (not a run of releases): the time to it is
  // what the next wait on this connection learns from.
  if (wait) noteAnsweredSendLocked();
  return STATUS_OK;
}

void Connection::noteAnsweredSendLocked() {
  SharedPath& p = *shared_;
  const int64_t now = monotonicNs();
  p.lastSendNs.store(now, std::memory_order_relaxed);
  p.quietSend.store(now - p.lastReceiveNs.load(std::memory_order_relaxed) > spinCapNs(),
                    std::memory_order_relaxed);
}

binder_status_t Connection::ringRoomLocked(size_t* room) {
  SharedPath& p = *shared_;
  if (p.shut.load(std::memory_order_acquire)) return STATUS_DEAD_OBJECT;
  const uint32_t head = p.out.control()->head.load(std::memory_order_acquire);
  const uint32_t used = p.writePos - head;
  if (used > p.out.capacity()) return STATUS_BAD_VALUE;  // the peer wrote its index wrong
  p.headSeen = head;
  *room = p.out.capacity() - used;
  return STATUS_OK;
}

bool Connection::askForRoomLocked() {
  RingControl* c = shared_->out.control();
  // Paired with the reader's store of its index and load of this flag, both sequentially
  // consistent: either it sees the flag and rings, or we see the room here.
  c->writerWaiting.store(1, std::memory_order_seq_cst);
  return c->head.load(std::memory_order_seq_cst) == shared_->headSeen;
}

binder_status_t Connection::awaitRingRoomLocked(SendDeadline* deadline) {
  return waitForRoomLocked(shared_->headSeen, deadline);
}

binder_status_t Connection::ringPostLocked(const iovec* iov, size_t count, size_t total,
                                           bool answered, size_t* written) {
  SharedPath& p = *shared_;
  *written = 0;
  size_t room = 0;
  if (binder_status_t s = ringRoomLocked(&room); s != STATUS_OK) return s;
  if (room < total) return STATUS_WOULD_BLOCK;
  // Room for all of it, unless the peer moves its index back meanwhile: then as much as
  // it leaves, and the rest waits.
  const uint32_t startPos = p.writePos;
  const binder_status_t s = ringWriteBodyLocked(iov, count, total, false, nullptr);
  *written = p.writePos - startPos;
  if (s == STATUS_OK && answered) noteAnsweredSendLocked();
  return s;
}

binder_status_t Connection::trySendRunShared(const MessageHeader* headers, size_t count,
                                             size_t* sent) {
  SharedPath& p = *shared_;
  if (p.shut.load(std::memory_order_acquire)) return STATUS_DEAD_OBJECT;
  const uint32_t head = p.out.control()->head.load(std::memory_order_acquire);
  const uint32_t used = p.writePos - head;
  if (used > p.out.capacity()) return STATUS_BAD_VALUE;
  p.headSeen = head;
  // Whole messages only, as far as the ring has room now.
  const size_t fit = std::min(count, (p.out.capacity() - used) / kHeaderSize);
  if (fit == 0) return STATUS_WOULD_BLOCK;
  thread_local std::vector<uint8_t> run;
  run.resize(fit * kHeaderSize);
  for (size_t i = 0; i < fit; ++i) encodeHeader(headers[i], run.data() + i * kHeaderSize);
  iovec iov{run.data(), run.size()};
  if (binder_status_t s = ringWriteLocked(&iov, 1, false); s != STATUS_OK) return s;
  *sent = fit;
  return STATUS_OK;
}

}  // namespace binder_host::internal
