// A peer that writes bytes by hand on a raw socket to a service: what the runtime's own
// writers never produce. The layout is the transport's message format: a 40-byte
// little-endian header (magic, kind, data size, table size, object count, descriptor
// count, code, flags, 64-bit handle), the data, then the object table.
#pragma once

#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SocketFile.h"

namespace cfgsvr_transport_test {

enum RawKind : uint32_t {
  kRawHello = 1,
  kRawHelloReply = 2,
  kRawTransaction = 3,
  kRawReply = 4,
  kRawRelease = 5,
};

struct RawHeader {
  uint32_t magic = 0x31484d42;
  uint32_t kind = kRawTransaction;
  uint32_t dataSize = 0;
  uint32_t tableSize = 0;
  uint32_t objectCount = 0;
  uint32_t fdCount = 0;
  uint32_t code = 0;
  uint32_t flags = 0;
  uint64_t handle = 0;
};

class RawBytes {
 public:
  RawBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  RawBytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  RawBytes& raw(const void* p, size_t n) {
    bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  RawBytes& header(const RawHeader& h) {
    return u32(h.magic).u32(h.kind).u32(h.dataSize).u32(h.tableSize).u32(h.objectCount)
        .u32(h.fdCount).u32(h.code).u32(h.flags).u64(h.handle);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A valid hello, version 2, of a process that calls and wants the service's root, with a
// random token and session id.
inline RawBytes rawHello() {
  RawHeader h;
  h.kind = kRawHello;
  h.dataSize = 44;
  uint8_t ids[32];  // token, session id
  (void)::getrandom(ids, sizeof(ids), 0);
  RawBytes b;
  b.header(h).u32(2).u32(1).u32(1).raw(ids, sizeof(ids));
  return b;
}

class RawPeer {
 public:
  // Connects to the socket of instance in directory.
  RawPeer(const std::string& directory, const std::string& instance) {
    using cfgsvr_transport_test::socketAddressOf;
    using cfgsvr_transport_test::socketFileOf;
    const sockaddr_un address = socketAddressOf(socketFileOf(directory, instance));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool send(const RawBytes& bytes, const std::vector<int>& fds = {}) {
    iovec iov{const_cast<uint8_t*>(bytes.bytes().data()), bytes.bytes().size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()), 0);
    if (!fds.empty()) {
      msg.msg_control = control.data();
      msg.msg_controllen = control.size();
      cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
      cmsg->cmsg_level = SOL_SOCKET;
      cmsg->cmsg_type = SCM_RIGHTS;
      cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    }
    return ::sendmsg(fd_, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.bytes().size());
  }

  // Sends bytes in as many writes as the socket takes, giving up when it takes nothing
  // for timeoutMs: for a peer that the server may stop reading.
  bool sendWithin(const RawBytes& bytes, int timeoutMs) {
    size_t sent = 0;
    while (sent < bytes.bytes().size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, timeoutMs) != 1) return false;
      const ssize_t n = ::send(fd_, bytes.bytes().data() + sent, bytes.bytes().size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) return false;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    return true;
  }

  // A valid hello that asks for the service's root; returns the root's handle from the
  // answer, 0 when there is none.
  uint64_t hello() {
    if (!send(rawHello())) return 0;
    // Answer: header, 32 bytes of data (status, token, connections, the root object),
    // then the root's table entry: offset, kind, flags, descriptor length, handle.
    std::vector<uint8_t> answer(40 + 32 + 24);
    size_t got = 0;
    while (got < answer.size()) {
      if (!readable(5000)) return 0;
      const ssize_t n = ::recv(fd_, answer.data() + got, answer.size() - got, 0);
      if (n <= 0) return 0;
      got += static_cast<size_t>(n);
    }
    uint64_t handle = 0;
    for (int i = 7; i >= 0; --i) handle = handle << 8 | answer[40 + 32 + 16 + static_cast<size_t>(i)];
    drain();
    return handle;
  }

  // True when the peer closed the connection within timeoutMs, reading and dropping
  // whatever came before.
  // Reads exactly count bytes, waiting at most timeoutMs for each part; false when they do
  // not come.
  bool receiveExactly(std::vector<uint8_t>* bytes, size_t count, int timeoutMs = 5000) {
    bytes->assign(count, 0);
    size_t got = 0;
    while (got < count) {
      if (!readable(timeoutMs)) return false;
      const ssize_t n = ::recv(fd_, bytes->data() + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  bool closedByPeer(int timeoutMs = 5000) {
    char buffer[4096];
    while (readable(timeoutMs)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
    return false;
  }

 private:
  bool readable(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
  }
  void drain() {
    char buffer[4096];
    while (readable(50) && ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
    }
  }

  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace cfgsvr_transport_test
