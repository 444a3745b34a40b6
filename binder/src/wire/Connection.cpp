// Sending and receiving framed messages with their descriptors.
#include "wire/Connection.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>

#include "objects/Status.h"

namespace binder_host::internal {
namespace {

constexpr size_t kInitialBuffer = 8 * 1024;

binder_status_t statusOfSocketError(int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
      return STATUS_DEAD_OBJECT;
    default:
      return statusFromErrno(error);
  }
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

Connection::Connection(UniqueFd fd) : fd_(std::move(fd)) {
  socklen_t length = sizeof(peer_);
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &peer_, &length) != 0) {
    peer_ = ucred{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  }
}

void Connection::shutdown() { ::shutdown(fd_.get(), SHUT_RDWR); }

binder_status_t Connection::send(MessageHeader header, const uint8_t* data,
                                 const uint8_t* table, const int* fds) {
  uint8_t head[kHeaderSize];
  encodeHeader(header, head);
  iovec iov[3] = {
      {head, kHeaderSize},
      {const_cast<uint8_t*>(data), header.dataSize},
      {const_cast<uint8_t*>(table), header.tableSize},
  };
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxMessageFds)];
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = 3;
  if (header.fdCount > 0) {
    const size_t bytes = sizeof(int) * header.fdCount;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(bytes);
    std::memset(control, 0, msg.msg_controllen);
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(bytes);
    std::memcpy(CMSG_DATA(cmsg), fds, bytes);
  }
  std::lock_guard<std::mutex> lock(sendMutex_);
  size_t left = kHeaderSize + header.bodySize();
  iovec* next = iov;
  while (true) {
    ssize_t n;
    // MSG_NOSIGNAL: a peer that has gone is a status, never SIGPIPE.
    do n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL); while (n < 0 && errno == EINTR);
    if (n < 0) return statusOfSocketError(errno);
    left -= static_cast<size_t>(n);
    if (left == 0) return STATUS_OK;
    // The socket took part of the message: the descriptors went with the first part.
    msg.msg_control = nullptr;
    msg.msg_controllen = 0;
    size_t sent = static_cast<size_t>(n);
    while (sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
    }
    next->iov_base = static_cast<uint8_t*>(next->iov_base) + sent;
    next->iov_len -= sent;
    msg.msg_iov = next;
    msg.msg_iovlen = static_cast<size_t>(iov + 3 - next);
  }
}

binder_status_t Connection::readMore(size_t need) {
  // Room for need bytes from inStart_: move what is buffered to the front, then grow.
  if (in_.size() - inStart_ < need) {
    if (inStart_ > 0) {
      std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
      inEnd_ -= inStart_;
      inStart_ = 0;
    }
    if (in_.size() < need) in_.resize(std::max({need, kInitialBuffer, 2 * in_.size()}));
  }
  iovec iov{in_.data() + inEnd_, in_.size() - inEnd_};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxMessageFds)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n;
  do n = ::recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC); while (n < 0 && errno == EINTR);
  if (n < 0) return statusOfSocketError(errno);
  // Own every received descriptor before checking anything else: an early return must
  // close them, or a peer could fill our descriptor table.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      pendingFds_.emplace_back(fd);
    }
  }
  if ((msg.msg_flags & MSG_CTRUNC) != 0) return STATUS_BAD_VALUE;
  // Descriptors travel with the first bytes of their message, so at most one complete
  // message's and one begun message's may wait here.
  if (pendingFds_.size() > 2 * kMaxMessageFds) return STATUS_BAD_VALUE;
  if (n == 0) return STATUS_DEAD_OBJECT;  // the peer closed
  inEnd_ += static_cast<size_t>(n);
  return STATUS_OK;
}

binder_status_t Connection::receive(ReceivedMessage* message) {
  inStart_ += consumed_;
  consumed_ = 0;
  message->fds.clear();
  MessageHeader header;
  size_t total = kHeaderSize;
  bool haveHeader = false;
  while (true) {
    const size_t buffered = inEnd_ - inStart_;
    if (!haveHeader && buffered >= kHeaderSize) {
      if (binder_status_t s = decodeHeader(in_.data() + inStart_, &header); s != STATUS_OK) {
        return s;
      }
      haveHeader = true;
      total = kHeaderSize + header.bodySize();
    }
    if (haveHeader && buffered >= total) break;
    if (binder_status_t s = readMore(total); s != STATUS_OK) return s;
  }
  if (pendingFds_.size() < header.fdCount) return STATUS_BAD_VALUE;
  message->fds.reserve(header.fdCount);
  for (uint32_t i = 0; i < header.fdCount; ++i) {
    message->fds.push_back(std::move(pendingFds_[i]));
  }
  pendingFds_.erase(pendingFds_.begin(), pendingFds_.begin() + header.fdCount);
  // Descriptors beyond this message's can only belong to one that has begun to arrive.
  if (!pendingFds_.empty() && inEnd_ - inStart_ == total) return STATUS_BAD_VALUE;
  message->header = header;
  message->data = in_.data() + inStart_ + kHeaderSize;
  message->table = message->data + header.dataSize;
  consumed_ = total;
  if (inEnd_ - inStart_ == total) {
    // Nothing more is buffered: start the next message at the front.
    inStart_ = inEnd_ = 0;
    consumed_ = 0;
  }
  return STATUS_OK;
}

}  // namespace binder_host::internal
