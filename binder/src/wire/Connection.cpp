// Sending and receiving framed messages with their descriptors.
#include "wire/Connection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Log.h"
#include "objects/Status.h"

namespace binder_host::internal {
namespace {

// A receive buffer starts at this size and grows with the bytes that have arrived, never
// with the size that a header only announces.
constexpr size_t kInitialBuffer = 32 * 1024;

// One idle buffer per thread, taken by the next connection this thread reads, so that a
// pool thread serving many connections keeps one buffer, not one per connection.
thread_local std::vector<uint8_t> tSpareBuffer;

}  // namespace

binder_status_t statusOfSocketError(int error) {
  switch (error) {
    case EAGAIN:
      return STATUS_WOULD_BLOCK;
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
      return STATUS_DEAD_OBJECT;
    default:
      return statusFromErrno(error);
  }
}

namespace {

// One recvmsg of at most length bytes into at, with room for one message's descriptors.
// Every descriptor it brought is owned in *arrived before anything else is checked: an
// early return must close them, or a peer could fill our descriptor table. *bytes is what
// the read returned; MSG_CTRUNC (descriptors the control buffer could not hold, which the
// kernel closed) is refused.
binder_status_t receiveWithRoom(int fd, uint8_t* at, size_t length, int flags, size_t* bytes,
                                std::vector<UniqueFd>* arrived) {
  iovec iov{at, length};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxMessageFds)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n;
  do n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | flags); while (n < 0 && errno == EINTR);
  if (n < 0) return statusOfSocketError(errno);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      arrived->emplace_back(received);
    }
  }
  if ((msg.msg_flags & MSG_CTRUNC) != 0) return STATUS_BAD_VALUE;
  *bytes = static_cast<size_t>(n);
  return STATUS_OK;
}

}  // namespace

binder_status_t socketAddress(const std::string& path, sockaddr_un* address, UniqueFd* directory) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  std::string name = path;
  if (path.size() >= sizeof(address->sun_path)) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return STATUS_BAD_VALUE;
    *directory = UniqueFd(::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory->valid()) return statusFromErrno(errno);
    name = "/proc/self/fd/" + std::to_string(directory->get()) + path.substr(slash);
    if (name.size() >= sizeof(address->sun_path)) return STATUS_BAD_VALUE;
  }
  if (name.empty()) return STATUS_BAD_VALUE;
  std::memcpy(address->sun_path, name.c_str(), name.size() + 1);
  return STATUS_OK;
}

size_t messageParts(const MessageHeader& header, const uint8_t* data, const uint8_t* table,
                    uint8_t head[kHeaderSize], iovec iov[3]) {
  encodeHeader(header, head);
  iov[0] = {head, kHeaderSize};
  iov[1] = {const_cast<uint8_t*>(data), header.dataSize};
  iov[2] = {const_cast<uint8_t*>(table), header.tableSize};
  size_t count = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (iov[i].iov_len > 0) iov[count++] = iov[i];
  }
  return count;
}

size_t fillDescriptorControl(DescriptorControl& control, const int* fds, size_t count) {
  const size_t bytes = sizeof(int) * count;
  const size_t length = CMSG_SPACE(bytes);
  std::memset(control, 0, length);
  msghdr layout{};
  layout.msg_control = control;
  layout.msg_controllen = length;
  cmsghdr* cmsg = CMSG_FIRSTHDR(&layout);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(bytes);
  std::memcpy(CMSG_DATA(cmsg), fds, bytes);
  return length;
}

binder_status_t waitWritable(int fd, SendDeadline* deadline) {
  while (true) {
    const int ms = deadline->waitMs();
    if (ms == 0) return STATUS_TIMED_OUT;
    pollfd pfd{fd, POLLOUT, 0};
    const int n = ::poll(&pfd, 1, ms);
    if (n > 0) return STATUS_OK;  // room, or an end that the next send reports
    if (n < 0 && errno != EINTR) return statusOfSocketError(errno);
  }
}

namespace {

// Sends iov[0..count) with the given control message, all of it, waiting while the socket
// is full as long as deadline allows (unbounded: as the socket's own send timeout does).
// The control message goes with the first bytes.
// *moved is set once any byte has gone.
binder_status_t sendAll(int fd, iovec* iov, size_t count, void* control, size_t controlLength,
                        SendDeadline* deadline, bool* moved) {
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = count;
  msg.msg_control = control;
  msg.msg_controllen = controlLength;
  size_t left = 0;
  for (size_t i = 0; i < count; ++i) left += iov[i].iov_len;
  const int flags = MSG_NOSIGNAL | (deadline->bounded() ? MSG_DONTWAIT : 0);
  while (left > 0) {
    ssize_t n;
    // MSG_NOSIGNAL: a peer that has gone is a status, never SIGPIPE. A bounded send never
    // blocks in the socket: a full one is waited for here, where the wait has its bound.
    do n = ::sendmsg(fd, &msg, flags); while (n < 0 && errno == EINTR);
    if (n < 0 && deadline->bounded() && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (binder_status_t s = waitWritable(fd, deadline); s != STATUS_OK) return s;
      continue;
    }
    if (n < 0) return statusOfSocketError(errno);
    // A socket says it has room only once much of it is free: a peer keeps a bounded send
    // going only by reading a good part of the message each time.
    deadline->progressed();
    *moved = true;
    left -= static_cast<size_t>(n);
    msg.msg_control = nullptr;
    msg.msg_controllen = 0;
    size_t sent = static_cast<size_t>(n);
    while (msg.msg_iovlen > 0 && sent >= msg.msg_iov->iov_len) {
      sent -= msg.msg_iov->iov_len;
      ++msg.msg_iov;
      --msg.msg_iovlen;
    }
    if (msg.msg_iovlen > 0) {
      msg.msg_iov->iov_base = static_cast<uint8_t*>(msg.msg_iov->iov_base) + sent;
      msg.msg_iov->iov_len -= sent;
    }
  }
  return STATUS_OK;
}

// Splits iov[0..count) at byte offset at: on return iov[0..*first) hold the bytes before
// it and split[0..*second) those from it on.
void splitIov(iovec* iov, size_t count, size_t at, size_t* first, iovec* split, size_t* second) {
  *first = 0;
  *second = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t length = iov[i].iov_len;
    if (at >= length) {
      iov[(*first)++] = iov[i];
      at -= length;
      continue;
    }
    if (at > 0) {
      iov[(*first)++] = iovec{iov[i].iov_base, at};
    }
    split[(*second)++] = iovec{static_cast<uint8_t*>(iov[i].iov_base) + at, length - at};
    at = 0;
  }
}

}  // namespace

int64_t replyTimeoutMs() {
  static const int64_t ms =
      settingFromEnvironment("BINDER_REPLY_TIMEOUT_MS", 10 * 1000, 0, INT32_MAX);
  return ms;
}

int waitMsUntil(int64_t deadlineNs) {
  if (deadlineNs == 0) return -1;
  const int64_t now = monotonicNs();
  if (now >= deadlineNs) return 0;
  return static_cast<int>(std::min<int64_t>((deadlineNs - now + 999999) / 1000000, INT32_MAX));
}

int SendDeadline::waitMs() {
  if (!bounded()) return -1;
  int64_t until = untilNs_;
  if (ms_ != 0) {
    if (atNs_ == 0) atNs_ = (startNs_ != 0 ? startNs_ : monotonicNs()) + ms_ * 1000 * 1000;
    if (until == 0 || atNs_ < until) until = atNs_;
  }
  return waitMsUntil(until);
}

bool Connection::peerHungUp() const {
  pollfd pfd{fd_.get(), POLLRDHUP, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

bool Connection::onewayToGonePeer(const MessageHeader& header) const {
  // The ring takes a message whether the peer lives or not; a one-way call, which waits
  // for no answer, asks the socket first, as its send there would.
  return shared_ != nullptr && header.kind == MessageKind::kTransaction &&
         (header.flags & kFlagOneway) != 0 && peerHungUp();
}

binder_status_t Connection::sendOwedLocked(SendDeadline* deadline, bool* moved) {
  if (owed_.empty()) return STATUS_OK;
  iovec iov{owed_.data(), owed_.size()};
  binder_status_t s = sendAll(fd_.get(), &iov, 1, nullptr, 0, deadline, moved);
  owed_.clear();
  // What was owed finished an earlier message: the stream is cut if it did not all go.
  if (s != STATUS_OK) *moved = true;
  return s;
}

binder_status_t Connection::send(MessageHeader header, const uint8_t* data,
                                 const uint8_t* table, const int* fds, int64_t deadlineNs) {
  bool moved = false;
  const binder_status_t s = sendWhole(header, data, table, fds, deadlineNs, &moved);
  if (s != STATUS_OK && moved) cut_.store(true, std::memory_order_relaxed);
  return s;
}

binder_status_t Connection::sendWhole(MessageHeader header, const uint8_t* data,
                                      const uint8_t* table, const int* fds, int64_t deadlineNs,
                                      bool* moved) {
  uint8_t head[kHeaderSize];
  iovec iov[3];
  const size_t count = messageParts(header, data, table, head, iov);
  // A reply waits for its caller at most the reply timeout; everything else as long as the
  // peer lives (a caller's request waits for a busy server, as its answer would).
  const bool reply = header.kind == MessageKind::kReply;
  SendDeadline deadline(reply ? replyTimeoutMs() : 0, deadlineNs);
  FutexGuard lock(sendMutex_);
  if (!queue_.empty()) {
    // What waits in the outgoing queue goes first, as far as this send may wait.
    if (binder_status_t s = flushQueuedLocked(&deadline); s != STATUS_OK) return s;
  }
  // A reply's time runs on from the replies the peer kept waiting before it.
  struct ReplyClock {
    SendDeadline& deadline;
    int64_t* since;
    ~ReplyClock() {
      if (since != nullptr) *since = deadline.runningSinceNs();
    }
  } clock{deadline, reply && replyTimeoutMs() != 0 ? &repliesWaitingSinceNs_ : nullptr};
  if (clock.since != nullptr) deadline.startFrom(*clock.since);
  if (onewayToGonePeer(header)) return STATUS_DEAD_OBJECT;
  if (shared_ != nullptr) {
    if (header.fdCount == 0) return ringWriteLocked(iov, count, true, &deadline, moved);
    // Descriptors go on the socket; a marker in the ring keeps the message in its place.
    MessageHeader marker;
    marker.kind = MessageKind::kSocketNext;
    uint8_t markerBytes[kHeaderSize];
    encodeHeader(marker, markerBytes);
    iovec markerIov{markerBytes, kHeaderSize};
    if (binder_status_t s = ringWriteLocked(&markerIov, 1, true, &deadline, moved);
        s != STATUS_OK) {
      return s;
    }
    *moved = true;  // the marker: the socket message must follow it
  }
  if (binder_status_t s = sendOwedLocked(&deadline, moved); s != STATUS_OK) return s;
  if (header.fdCount == 0) return sendAll(fd_.get(), iov, count, nullptr, 0, &deadline, moved);
  alignas(cmsghdr) DescriptorControl control;
  const size_t controlLength = fillDescriptorControl(control, fds, header.fdCount);
  // The descriptors ride on the message's last segment, which the kernel queues whole:
  // the receiver takes them only once the message they belong to is complete.
  const size_t total = kHeaderSize + header.bodySize();
  if (total <= kDescriptorSegment) {
    return sendAll(fd_.get(), iov, count, control, controlLength, &deadline, moved);
  }
  iovec tail[3];
  size_t first = 0;
  size_t second = 0;
  splitIov(iov, count, total - kDescriptorSegment, &first, tail, &second);
  if (binder_status_t s = sendAll(fd_.get(), iov, first, nullptr, 0, &deadline, moved);
      s != STATUS_OK) {
    return s;
  }
  return sendAll(fd_.get(), tail, second, control, controlLength, &deadline, moved);
}

binder_status_t Connection::trySendRun(const MessageHeader* headers, size_t count, size_t* sent) {
  *sent = 0;
  if (!sendMutex_.try_lock()) return STATUS_WOULD_BLOCK;  // a sender is busy; try again later
  FutexGuard lock(sendMutex_, FutexGuard::Adopt{});
  if (!queue_.empty()) return STATUS_WOULD_BLOCK;    // behind what waits, later
  if (shared_ != nullptr) return trySendRunShared(headers, count, sent);
  if (!owed_.empty()) return STATUS_WOULD_BLOCK;
  thread_local std::vector<uint8_t> run;
  run.resize(count * kHeaderSize);
  for (size_t i = 0; i < count; ++i) encodeHeader(headers[i], run.data() + i * kHeaderSize);
  ssize_t n;
  do n = ::send(fd_.get(), run.data(), run.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n < 0) return statusOfSocketError(errno);
  const size_t whole = static_cast<size_t>(n) / kHeaderSize;
  const size_t part = static_cast<size_t>(n) % kHeaderSize;
  *sent = whole;
  if (part > 0) {
    // Half a message went: the rest is owed before anything else is sent here.
    owed_.assign(run.begin() + static_cast<ptrdiff_t>(n),
                 run.begin() + static_cast<ptrdiff_t>((whole + 1) * kHeaderSize));
    *sent = whole + 1;
  }
  return STATUS_OK;
}

void Connection::compact() {
  if (inStart_ == 0) return;
  std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
  inEnd_ -= inStart_;
  inStart_ = 0;
}

void Connection::releaseIdleBuffer() {
  if (shared_ != nullptr) releaseRingBuffer();
  if (inEnd_ == inStart_ && pendingFds_.empty() && !fdMessage_ && !in_.empty()) {
    inStart_ = inEnd_ = 0;
    consumed_ = 0;
    if (tSpareBuffer.empty()) {
      tSpareBuffer.swap(in_);
    } else {
      std::vector<uint8_t>().swap(in_);
    }
  }
  if (in_.empty() && ringBufferReleased()) receiving_.reset();
}

bool Connection::chargeReceiving(size_t bytes) {
  if (bytes <= kInitialBuffer) return true;
  return receiving_.growTo(peer_.pid, peer_.uid, bytes - kInitialBuffer,
                           "its messages under way", &overBudget_);
}

binder_status_t Connection::readMore(size_t need, bool wait, size_t limit) {
  // Room for what is announced, but never more than twice what has arrived: a header
  // alone cannot make us commit a megabyte.
  if (binder_status_t s = growFor(need); s != STATUS_OK) return s;
  // Never past limit bytes from inStart_: a connection still in its hello takes nothing
  // beyond it, so whatever follows waits in the socket for whoever serves it next.
  const size_t buffered = inEnd_ - inStart_;
  const size_t room = std::min(in_.size() - inEnd_, limit > buffered ? limit - buffered : 0);
  if (room == 0) return STATUS_BAD_VALUE;
  std::vector<UniqueFd> arrived;
  size_t n = 0;
  // A wait with a deadline polls for the bytes, within it, and then reads what is there.
  const bool bounded = wait && receiveDeadlineNs_ != 0;
  while (true) {
    if (bounded) {
      if (binder_status_t s = awaitReadable(); s != STATUS_OK) return s;
    }
    const binder_status_t s = receiveWithRoom(fd_.get(), in_.data() + inEnd_, room,
                                              wait && !bounded ? 0 : MSG_DONTWAIT, &n, &arrived);
    if (s == STATUS_WOULD_BLOCK && bounded && arrived.empty()) continue;
    if (s != STATUS_OK) return s;
    break;
  }
  if (n == 0) return STATUS_DEAD_OBJECT;  // the peer closed
  inEnd_ += n;
  if (!arrived.empty()) {
    // One message's descriptors at a time: those held belong to a message not yet whole.
    if (!pendingFds_.empty()) return STATUS_BAD_VALUE;
    pendingFds_ = std::move(arrived);
    fdsMark_ = inEnd_ - inStart_;
  }
  return STATUS_OK;
}

bool Connection::hasBufferedMessage() const {
  if (shared_ != nullptr && ringReady()) return true;
  const size_t buffered = inEnd_ - inStart_ - consumed_;
  if (buffered < kHeaderSize) return false;
  MessageHeader header;
  if (decodeHeader(in_.data() + inStart_ + consumed_, &header) != STATUS_OK) return true;
  return buffered >= kHeaderSize + header.bodySize();
}

binder_status_t Connection::growFor(size_t need) {
  if (in_.empty() && !tSpareBuffer.empty()) in_.swap(tSpareBuffer);
  compact();
  const size_t target = std::max(kInitialBuffer, std::min(need, 2 * inEnd_ + kInitialBuffer));
  if (in_.size() < target) {
    if (!chargeReceiving(target + ringBufferBytes())) return STATUS_NO_MEMORY;
    try {
      in_.resize(target);
    } catch (const std::bad_alloc&) {
      return STATUS_NO_MEMORY;
    }
  }
  return STATUS_OK;
}

binder_status_t Connection::receiveWithDescriptors(ReceivedMessage* message, bool wait) {
  const size_t total = kHeaderSize + fdHeader_.bodySize();
  const size_t tail = std::min(total, kDescriptorSegment);
  const size_t prefix = total - tail;
  // The bytes before the last segment, read with no room for descriptors: any that a peer
  // attached there are closed by the kernel, never ours, and the message is refused.
  while (inEnd_ - inStart_ < prefix) {
    if (binder_status_t s = growFor(prefix); s != STATUS_OK) return s;
    iovec iov{in_.data() + inEnd_, std::min(prefix - (inEnd_ - inStart_), in_.size() - inEnd_)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const bool bounded = wait && receiveDeadlineNs_ != 0;
    if (bounded) {
      if (binder_status_t s = awaitReadable(); s != STATUS_OK) return s;
    }
    ssize_t n;
    do n = ::recvmsg(fd_.get(), &msg, wait && !bounded ? 0 : MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && bounded && errno == EAGAIN) continue;
    if (n < 0) return statusOfSocketError(errno);
    if ((msg.msg_flags & MSG_CTRUNC) != 0) return STATUS_BAD_VALUE;
    if (n == 0) return STATUS_DEAD_OBJECT;
    inEnd_ += static_cast<size_t>(n);
  }
  // The last segment, with the descriptors, is taken only once all of it is here: the
  // kernel queues it whole, so a part of it means a peer that is not ours. None of it yet
  // from a peer that has shut its end is none for good: the socket stays readable (its
  // end), so a reader that went back to waiting for it would be woken again at once.
  bool ended = false;  // the peer had shut its end when the socket was last looked at
  while (true) {
    int queued = 0;
    if (::ioctl(fd_.get(), FIONREAD, &queued) != 0) return statusFromErrno(errno);
    if (static_cast<size_t>(queued) >= tail) break;
    if (queued > 0) return STATUS_BAD_VALUE;
    if (ended) return STATUS_DEAD_OBJECT;
    if (peerHungUp()) {
      ended = true;  // whatever it sent before is queued by now: look once more
      continue;
    }
    if (!wait) return STATUS_WOULD_BLOCK;
    if (binder_status_t s = awaitReadable(); s != STATUS_OK) return s;
  }
  if (binder_status_t s = growFor(total); s != STATUS_OK) return s;
  std::vector<UniqueFd> arrived;
  size_t n = 0;
  if (binder_status_t s =
          receiveWithRoom(fd_.get(), in_.data() + inEnd_, tail, MSG_DONTWAIT, &n, &arrived);
      s != STATUS_OK) {
    return s;
  }
  if (n != tail || arrived.size() != fdHeader_.fdCount) return STATUS_BAD_VALUE;
  inEnd_ += tail;
  fdMessage_ = false;
  message->fds = std::move(arrived);
  message->header = fdHeader_;
  message->data = in_.data() + inStart_ + kHeaderSize;
  message->table = message->data + fdHeader_.dataSize;
  consumed_ = total;
  return STATUS_OK;
}

binder_status_t Connection::receive(ReceivedMessage* message, bool wait, size_t maxTotal) {
  if (shared_ != nullptr) return receiveShared(message, wait, maxTotal);
  return receiveSocket(message, wait, maxTotal);
}

binder_status_t Connection::receiveBy(ReceivedMessage* message, int64_t deadlineNs) {
  receiveDeadlineNs_ = deadlineNs;
  const binder_status_t s = receive(message, true);
  receiveDeadlineNs_ = 0;
  return s;
}

binder_status_t Connection::awaitReadable() {
  while (true) {
    const int ms = waitMsUntil(receiveDeadlineNs_);
    if (ms == 0) return STATUS_TIMED_OUT;
    pollfd pfd{fd_.get(), POLLIN | POLLRDHUP, 0};
    const int n = ::poll(&pfd, 1, ms);
    if (n > 0) return STATUS_OK;  // bytes, or an end that the read reports
    if (n < 0 && errno != EINTR) return statusFromErrno(errno);
  }
}

binder_status_t Connection::receiveSocket(ReceivedMessage* message, bool wait, size_t maxTotal) {
  inStart_ += consumed_;
  if (!pendingFds_.empty()) fdsMark_ -= consumed_;
  consumed_ = 0;
  message->fds.clear();
  message->body = nullptr;
  if (!wait && !fdMessage_ && inEnd_ == inStart_ && pendingFds_.empty()) {
    // Between messages, a reader that must not wait looks at the next header before it
    // takes anything: a message with descriptors is read so that they arrive only with
    // its last bytes, and a peer can make us hold none for a message that stays half sent.
    uint8_t head[kHeaderSize];
    ssize_t n;
    do n = ::recv(fd_.get(), head, kHeaderSize, MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return statusOfSocketError(errno);
    if (n == 0) return STATUS_DEAD_OBJECT;
    if (static_cast<size_t>(n) == kHeaderSize) {
      MessageHeader peeked;
      if (binder_status_t s = decodeHeader(head, &peeked); s != STATUS_OK) return s;
      if (kHeaderSize + peeked.bodySize() > maxTotal) return STATUS_FAILED_TRANSACTION;
      if (peeked.fdCount > 0) {
        fdMessage_ = true;
        fdHeader_ = peeked;
      }
    }
  }
  if (fdMessage_) return receiveWithDescriptors(message, wait);
  MessageHeader header;
  size_t total = 0;
  while (true) {
    const size_t buffered = inEnd_ - inStart_;
    size_t need = kHeaderSize;
    if (buffered >= kHeaderSize) {
      if (binder_status_t s = decodeHeader(in_.data() + inStart_, &header); s != STATUS_OK) {
        return s;
      }
      total = kHeaderSize + header.bodySize();
      if (total > maxTotal) return STATUS_FAILED_TRANSACTION;
      if (buffered >= total) break;
      need = total;
    }
    // Descriptors wait for nothing: the rest of the message they came with is read now,
    // without waiting, or the message is refused and they are closed.
    const bool holding = !pendingFds_.empty();
    binder_status_t s = readMore(need, wait && !holding, maxTotal);
    if (s == STATUS_WOULD_BLOCK && holding) return STATUS_BAD_VALUE;
    if (s != STATUS_OK) return s;
  }
  if (!pendingFds_.empty()) {
    // The message that holds the last byte of the read that brought them owns them; it
    // must be whole by now too.
    while (true) {
      size_t at = 0;
      size_t ownerEnd = 0;
      const size_t buffered = inEnd_ - inStart_;
      while (buffered - at >= kHeaderSize) {
        MessageHeader h;
        if (decodeHeader(in_.data() + inStart_ + at, &h) != STATUS_OK) return STATUS_BAD_VALUE;
        const size_t end = at + kHeaderSize + h.bodySize();
        if (end > maxTotal + at) return STATUS_BAD_VALUE;
        if (fdsMark_ <= end) {
          ownerEnd = end;
          break;
        }
        at = end;
      }
      if (ownerEnd != 0 && ownerEnd <= buffered) break;
      binder_status_t s = readMore(ownerEnd != 0 ? ownerEnd : at + kHeaderSize, false);
      if (s == STATUS_WOULD_BLOCK) return STATUS_BAD_VALUE;
      if (s != STATUS_OK) return s;
    }
  }
  if (!pendingFds_.empty() && fdsMark_ <= total) {
    if (pendingFds_.size() != header.fdCount) return STATUS_BAD_VALUE;
    message->fds = std::move(pendingFds_);
    pendingFds_.clear();
  } else if (header.fdCount != 0) {
    return STATUS_BAD_VALUE;  // descriptors announced that never came
  }
  message->header = header;
  message->data = in_.data() + inStart_ + kHeaderSize;
  message->table = message->data + header.dataSize;
  consumed_ = total;
  if (inEnd_ - inStart_ == total && pendingFds_.empty()) {
    // Nothing more is buffered: start the next message at the front.
    inStart_ = inEnd_ = 0;
    consumed_ = 0;
  }
  return STATUS_OK;
}

}  // namespace binder_host::internal
