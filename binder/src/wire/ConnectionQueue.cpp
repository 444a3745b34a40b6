// A connection's outgoing queue: messages that must not wait on their peer go as far as it
// has room for them now, and the rest waits here, in order, until the peer makes room.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Log.h"
#include "objects/Status.h"
#include "wire/Connection.h"

namespace binder_host::internal {

// Under sendMutex_, post and tryPostRun hand a message's parts to postLocked, which first flushes
// what waits and writes directly only when the queue is empty, so nothing overtakes an earlier
// message. What the peer has no room for is copied by queueLocked into a Queued entry.
// flushQueued, or a caller of flushQueuedLocked with a deadline, later drains the entries front
// first through sendQueuedLocked, which resumes each one where it stopped. After each change
// queueChangedLocked copies the front's state into atomics that are read without the lock.
size_t outgoingBytesPerConnection() {
  // Read once, at the first call, and then fixed for the process. The lower limit is a header plus
  // the largest data and table, so one message of any permitted size fits an empty queue.
  static const size_t bytes = static_cast<size_t>(settingFromEnvironment(
      "BINDER_OUTGOING_BYTES", int64_t{4} << 20,
      static_cast<int64_t>(kHeaderSize + kMaxMessageData + kMaxMessageTable), int64_t{1} << 40));
  return bytes;
}

binder_status_t Connection::post(MessageHeader header, const uint8_t* data, const uint8_t* table,
                                 const int* fds, std::string* refusal) {
  // head and iov live on this stack frame and iov points into the caller's data; that is enough
  // because whatever has to wait is copied before post returns.
  uint8_t head[kHeaderSize];
  iovec iov[3];
  const size_t count = messageParts(header, data, table, head, iov);
  const size_t total = kHeaderSize + header.bodySize();
  FutexGuard lock(sendMutex_);
  if (onewayToGonePeer(header)) return STATUS_DEAD_OBJECT;
  return postLocked(iov, count, total, fds, header.fdCount, true, refusal);
}

binder_status_t Connection::tryPostRun(const MessageHeader* headers, size_t count,
                                       std::string* refusal) {
  if (!sendMutex_.try_lock()) return STATUS_WOULD_BLOCK;  // a sender is busy; try again later
  // Takes over the lock that try_lock obtained, so that it is released on return.
  FutexGuard lock(sendMutex_, FutexGuard::Adopt{});
  // Kept per thread so that its capacity is reused from run to run. The headers are encoded back
  // to back, making the whole run one part that may be cut at any byte and continued later.
  thread_local std::vector<uint8_t> run;
  run.resize(count * kHeaderSize);
  for (size_t i = 0; i < count; ++i) encodeHeader(headers[i], run.data() + i * kHeaderSize);
  const iovec iov{run.data(), run.size()};
  return postLocked(&iov, 1, run.size(), nullptr, 0, false, refusal);
}

binder_status_t Connection::postLocked(const iovec* iov, size_t count, size_t total, const int* fds,
                                       uint32_t fdCount, bool answered, std::string* refusal) {
  // Messages already waiting get their chance first. Finding no room is no failure here: the queue
  // then stays non-empty and the new message goes behind it.
  if (!queue_.empty()) {
    if (binder_status_t s = flushQueuedLocked(nullptr); s != STATUS_OK && s != STATUS_WOULD_BLOCK) {
      return s;
    }
  }
  if (queue_.empty()) {
    if (shared_ != nullptr && fdCount == 0) {
      // The usual case: the ring has room for all of it now.
      size_t written = 0;
      const binder_status_t s = ringPostLocked(iov, count, total, answered, &written);
      if (s != STATUS_WOULD_BLOCK) return s;
      // Only the bytes after the first written ones are queued, since the reader already has the
      // start of this message in the ring.
      return queueLocked(iov, count, written, fds, 0, refusal);
    } else if (shared_ == nullptr && owed_.empty() && total <= kDescriptorSegment) {
      // One segment, its descriptors with its first byte: as much as the socket takes now.
      alignas(cmsghdr) DescriptorControl control;
      msghdr msg{};
      msg.msg_iov = const_cast<iovec*>(iov);
      msg.msg_iovlen = count;
      if (fdCount > 0) {
        msg.msg_control = control;
        msg.msg_controllen = fillDescriptorControl(control, fds, fdCount);
      }
      ssize_t n;
      do n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      while (n < 0 && errno == EINTR);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return statusOfSocketError(errno);
      // A full socket counts as zero bytes sent, so the message is queued whole with its
      // descriptors. If 40 of 100 bytes went, the other 60 are queued without any.
      const size_t sent = n < 0 ? 0 : static_cast<size_t>(n);
      if (sent == total) return STATUS_OK;
      // The descriptors went with the first byte, if any did.
      return queueLocked(iov, count, sent, fds, sent > 0 ? 0 : fdCount, refusal);
    }
  }
  // Reached when earlier messages wait, when a descriptor message needs a marker in the ring, when
  // the rest of a run is owed, or when the message is longer than one segment. Queueing before
  // sending lets sendQueuedLocked handle all of these in one place, and a refusal here means that
  // no byte of this message has gone.
  if (binder_status_t s = queueLocked(iov, count, 0, fds, fdCount, refusal); s != STATUS_OK) {
    return s;
  }
  const binder_status_t s = flushQueuedLocked(nullptr);
  // Waiting in the queue is success for a post.
  return s == STATUS_WOULD_BLOCK ? STATUS_OK : s;
}

binder_status_t Connection::queueLocked(const iovec* iov, size_t count, size_t skip, const int* fds,
                                        uint32_t fdCount, std::string* refusal) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += iov[i].iov_len;
  const size_t bytes = total - skip;
  // queuedBytes_ counts a message in full until it is popped, even if part of it has gone. With
  // the 4 MiB default (4194304), 4000000 bytes waiting and 200000 more are refused; a sum equal to
  // the bound is accepted.
  if (queuedBytes_ + bytes > outgoingBytesPerConnection()) {
    *refusal = "peer reads too little of what it is sent: " + std::to_string(queuedBytes_ + bytes) +
               " bytes would wait for it on one connection, past " +
               std::to_string(outgoingBytesPerConnection()) + " (BINDER_OUTGOING_BYTES)";
    return STATUS_NO_MEMORY;
  }
  MemoryCharge::Limit over = MemoryCharge::Limit::kNone;
  // The charge moves into the Queued entry below and lasts as long as the entry does.
  auto charge =
      MemoryCharge::take(MemoryCharge::Ledger::kMessages, peer_.pid, peer_.uid, bytes, &over);
  if (charge == nullptr) {
    const BudgetName budget = budgetName(MemoryCharge::Ledger::kMessages, over);
    *refusal = "peer reads too little of what it is sent: its messages waiting would pass " +
               std::string(budget.whose) + " budget of " + std::to_string(budget.bytes) +
               " bytes (" + budget.setting + ")";
    return STATUS_NO_MEMORY;
  }
  Queued message;
  try {
    message.bytes.resize(bytes);
  } catch (const std::bad_alloc&) {
    *refusal = "out of memory";
    return STATUS_NO_MEMORY;
  }
  size_t at = 0;
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto* from = static_cast<const uint8_t*>(iov[i].iov_base);
    const size_t length = iov[i].iov_len;
    // Copies only what lies past skip. With parts of 40, 100 and 20 bytes and skip 60, the first
    // is passed over, the second gives its last 80 bytes and the third all 20, which makes the 100
    // bytes allocated.
    if (offset + length > skip) {
      const size_t from0 = skip > offset ? skip - offset : 0;
      std::memcpy(message.bytes.data() + at, from + from0, length - from0);
      at += length - from0;
    }
    offset += length;
  }
  for (uint32_t i = 0; i < fdCount; ++i) {
    // The queue holds duplicates because the message may go long after the caller has closed its
    // own descriptors.
    UniqueFd copy(::fcntl(fds[i], F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) {
      *refusal = "could not keep a descriptor of a message that waits for its peer";
      return statusFromErrno(errno);
    }
    message.fds.push_back(std::move(copy));
  }
  // Descriptors come only with skip 0, so bytes is the whole message here and fdsAt is the start
  // of its last segment: 0 for a message of up to 16384 bytes, 23616 for one of 40000.
  message.fdsAt = fdCount > 0 ? bytes - std::min(bytes, kDescriptorSegment) : 0;
  message.socket = shared_ == nullptr || fdCount > 0;
  // The rest of a message begun on the socket has its marker in the ring, if it needs one.
  message.marked = skip > 0;
  message.queuedNs = monotonicNs();
  message.charge = std::move(charge);
  queuedBytes_ += bytes;
  queue_.push_back(std::move(message));
  queueChangedLocked();
  return STATUS_OK;
}

binder_status_t Connection::flushQueued() {
  // A look at the atomic spares the lock when nothing waits.
  if (!hasQueued()) return STATUS_OK;
  // A sender is busy here: it sends what waits before its own message.
  if (!sendMutex_.try_lock()) return STATUS_WOULD_BLOCK;
  FutexGuard lock(sendMutex_, FutexGuard::Adopt{});
  return flushQueuedLocked(nullptr);
}

binder_status_t Connection::flushQueuedLocked(SendDeadline* deadline) {
  binder_status_t status = STATUS_OK;
  while (!queue_.empty()) {
    Queued& message = queue_.front();
    status = sendQueuedLocked(&message);
    if (status == STATUS_OK) {
      // The size must be read before pop_front, which destroys the entry that message refers to.
      queuedBytes_ -= message.bytes.size();
      queue_.pop_front();
      continue;
    }
    // Without a deadline the first lack of room ends the flush. With one, the wait is for whatever
    // the front entry lacks, and the same entry is then tried again from its sent offset.
    if (status != STATUS_WOULD_BLOCK || deadline == nullptr) break;
    status = waitsOnSocket(message) ? waitWritable(fd_.get(), deadline)
                                    : awaitRingRoomLocked(deadline);
    if (status != STATUS_OK) break;
  }
  // Runs on every way out of the loop, since even a flush that pops nothing may have put the
  // front's marker in the ring and so changed what it waits for.
  queueChangedLocked();
  // Anything but a wait for room: the stream is cut (a message may have gone in part).
  if (status != STATUS_OK && status != STATUS_WOULD_BLOCK && status != STATUS_TIMED_OUT) {
    cut_.store(true, std::memory_order_relaxed);
  }
  return status;
}

void Connection::queueChangedLocked() {
  if (queue_.empty()) {
    queuedSinceNs_.store(0, std::memory_order_release);
    queueOnSocket_.store(false, std::memory_order_release);
    return;
  }
  const Queued& front = queue_.front();
  // The front is the oldest entry, so its time is how long the peer has held the queue up; it does
  // not change while the entry goes out in pieces.
  queuedSinceNs_.store(front.queuedNs, std::memory_order_release);
  queueOnSocket_.store(waitsOnSocket(front), std::memory_order_release);
}

bool Connection::socketMidMessageLocked() const {
  if (queue_.empty()) return false;
  const Queued& front = queue_.front();
  return front.socket && front.sent > 0;
}

// The owed bytes finish a message already begun on the socket, so they must go before anything
// else written there. Sent bytes are erased as they go, and a failure leaves exactly the unsent
// rest.
binder_status_t Connection::sendOwedNowLocked() {
  while (!owed_.empty()) {
    ssize_t n;
    do n = ::send(fd_.get(), owed_.data(), owed_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return statusOfSocketError(errno);
    owed_.erase(owed_.begin(), owed_.begin() + n);
  }
  return STATUS_OK;
}

binder_status_t Connection::intoRingLocked(const uint8_t* from, size_t length, size_t* done) {
  while (*done < length) {
    size_t room = 0;
    if (binder_status_t s = ringRoomLocked(&room); s != STATUS_OK) return s;
    if (room == 0) {
      // The reader may free room between the look and the request. askForRoomLocked then returns
      // false and the loop looks again, instead of waiting for a ring that might not come.
      if (askForRoomLocked()) return STATUS_WOULD_BLOCK;
      continue;
    }
    // Never more than the room just seen, so the write below need not wait: with 300 bytes free
    // and 800 of 1000 done, n is 200.
    const size_t n = std::min(room, length - *done);
    const iovec part{const_cast<uint8_t*>(from + *done), n};
    if (binder_status_t s = ringWriteBodyLocked(&part, 1, n, false, nullptr); s != STATUS_OK) {
      return s;
    }
    *done += n;
  }
  return STATUS_OK;
}

binder_status_t Connection::sendQueuedLocked(Queued* message) {
  const size_t total = message->bytes.size();
  if (!message->socket) return intoRingLocked(message->bytes.data(), total, &message->sent);
  if (shared_ != nullptr && !message->marked) {
    // Its marker keeps its place among the ring's messages, and goes whole.
    size_t room = 0;
    if (binder_status_t s = ringRoomLocked(&room); s != STATUS_OK) return s;
    // The marker's progress is kept only in the local done, so it is not begun unless all of it
    // fits; a half-written marker could not be resumed by a later flush.
    if (room < kHeaderSize) {
      return askForRoomLocked() ? STATUS_WOULD_BLOCK : sendQueuedLocked(message);
    }
    MessageHeader marker;
    marker.kind = MessageKind::kSocketNext;
    uint8_t markerBytes[kHeaderSize];
    encodeHeader(marker, markerBytes);
    size_t done = 0;
    if (binder_status_t s = intoRingLocked(markerBytes, kHeaderSize, &done); s != STATUS_OK) {
      return s;
    }
    // Remembered in the entry, so that a retry after a full socket does not write a second marker.
    message->marked = true;
  }
  if (binder_status_t s = sendOwedNowLocked(); s != STATUS_OK) return s;
  while (message->sent < total) {
    const bool descriptors = !message->fds.empty() && message->sent >= message->fdsAt;
    // Stops a write short of fdsAt so that the descriptors start a sendmsg of their own. For 40000
    // bytes with descriptors, writes first end at 23616, then the last 16384 go with them. Once
    // fds is cleared, end is total and any rest of that segment goes without control data.
    const size_t end =
        !message->fds.empty() && message->sent < message->fdsAt ? message->fdsAt : total;
    iovec iov{message->bytes.data() + message->sent, end - message->sent};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) DescriptorControl control;
    if (descriptors) {
      int fds[kMaxMessageFds];
      for (size_t i = 0; i < message->fds.size(); ++i) fds[i] = message->fds[i].get();
      msg.msg_control = control;
      msg.msg_controllen = fillDescriptorControl(control, fds, message->fds.size());
    }
    ssize_t n;
    do n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return statusOfSocketError(errno);
    message->sent += static_cast<size_t>(n);
    if (descriptors) message->fds.clear();  // they went with the first byte of the segment
  }
  return STATUS_OK;
}

}  // namespace binder_host::internal
