// The input of the transport fuzzers: what a peer writes on its socket, as a list of
// chunks, each sent with one sendmsg and a number of real descriptors attached.
//   byte 0     the descriptors to attach (at most kMaxChunkFds; more are capped)
//   bytes 1-2  the chunk's length, little-endian (cut to what remains)
//   then       that many bytes, any at all: headers, data, tables, or half of them
// A stream recorded from a real client (fuzz/TransportSeeds.cpp) is such a list.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cfgsvr_fuzz {

// What one SCM_RIGHTS message may carry.
constexpr size_t kMaxChunkFds = 253;

struct Chunk {
  size_t fds = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

inline std::vector<Chunk> parseChunks(const uint8_t* data, size_t size) {
  std::vector<Chunk> chunks;
  size_t at = 0;
  while (size - at >= 3) {
    Chunk c;
    c.fds = data[at] < kMaxChunkFds ? data[at] : kMaxChunkFds;
    size_t length = size_t{data[at + 1]} | size_t{data[at + 2]} << 8;
    at += 3;
    if (length > size - at) length = size - at;
    c.bytes = data + at;
    c.size = length;
    at += length;
    chunks.push_back(c);
  }
  return chunks;
}

inline void appendChunk(std::vector<uint8_t>* out, size_t fds, const uint8_t* bytes, size_t size) {
  // A longer write becomes several chunks, the descriptors with the first.
  do {
    const size_t part = size < 0xFFFF ? size : 0xFFFF;
    out->push_back(static_cast<uint8_t>(fds < kMaxChunkFds ? fds : kMaxChunkFds));
    out->push_back(static_cast<uint8_t>(part));
    out->push_back(static_cast<uint8_t>(part >> 8));
    out->insert(out->end(), bytes, bytes + part);
    bytes += part;
    size -= part;
    fds = 0;
  } while (size > 0);
}

// Attaches fds to msg as one SCM_RIGHTS control message kept in *control.
inline void attachDescriptors(msghdr* msg, std::vector<char>* control,
                              const std::vector<int>& fds) {
  if (fds.empty()) return;
  control->assign(CMSG_SPACE(sizeof(int) * fds.size()), 0);
  msg->msg_control = control->data();
  msg->msg_controllen = control->size();
  cmsghdr* c = CMSG_FIRSTHDR(msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
}

// Calls take(fd) for every descriptor that arrived with msg; take owns it from then on.
template <typename Take>
void takeDescriptors(msghdr* msg, Take take) {
  for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      take(fd);
    }
  }
}

// One recvmsg on socket into size bytes at at, with room for what one SCM_RIGHTS message
// may carry; calls take(fd) for every descriptor that came (take owns it from then on).
// Returns what recvmsg returned, errno as it left it.
template <typename Take>
ssize_t receiveWithDescriptors(int socket, void* at, size_t size, int flags, Take take) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxChunkFds)];
  iovec iov{at, size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  const ssize_t n = ::recvmsg(socket, &msg, flags | MSG_CMSG_CLOEXEC);
  if (n >= 0) takeDescriptors(&msg, take);
  return n;
}

// Sends one chunk on socket with chunk.fds duplicates of source attached; the duplicates
// are closed here, the receiver gets its own. Returns the bytes sent, -1 with errno set
// when nothing was (EAGAIN on a full non-blocking socket: try again later).
inline ssize_t sendChunk(int socket, const Chunk& chunk, int source, size_t offset = 0) {
  iovec iov{const_cast<uint8_t*>(chunk.bytes + offset), chunk.size - offset};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  std::vector<int> fds;
  std::vector<char> control;
  // Descriptors go with the first byte of the chunk only; an empty chunk sends them alone
  // with one zero byte, as no peer can send descriptors without data.
  static const uint8_t kZero = 0;
  if (offset == 0 && chunk.fds > 0) {
    for (size_t i = 0; i < chunk.fds; ++i) {
      const int fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) break;
      fds.push_back(fd);
    }
    if (chunk.size == 0) iov = iovec{const_cast<uint8_t*>(&kZero), 1};
    attachDescriptors(&msg, &control, fds);
  } else if (chunk.size - offset == 0) {
    return 0;
  }
  ssize_t n;
  do n = ::sendmsg(socket, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  const int error = errno;
  for (int fd : fds) ::close(fd);
  if (n >= 0 && chunk.size == 0) n = 0;  // the stand-in zero byte is no part of the chunk
  errno = error;
  return n;
}

// Writes messages of the transport by hand, as a peer that may write what no runtime of
// ours would: a 40-byte little-endian header (magic, kind, data size, table size, object
// count, descriptor count, code, flags, 64-bit handle), then the data and the table.
class WireWriter {
 public:
  enum Kind : uint32_t {
    kHello = 1,
    kHelloReply = 2,
    kTransaction = 3,
    kReply = 4,
    kRelease = 5,
    kClose = 6
  };
  struct Header {
    uint32_t magic = 0x31484d42;
    uint32_t kind = kTransaction;
    uint32_t dataSize = 0;
    uint32_t tableSize = 0;
    uint32_t objectCount = 0;
    uint32_t fdCount = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    uint64_t handle = 0;
  };

  WireWriter& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  WireWriter& u64(uint64_t v) {
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
  }
  WireWriter& header(const Header& h) {
    return u32(h.magic)
        .u32(h.kind)
        .u32(h.dataSize)
        .u32(h.tableSize)
        .u32(h.objectCount)
        .u32(h.fdCount)
        .u32(h.code)
        .u32(h.flags)
        .u64(h.handle);
  }
  // A header with the sizes of the words that follow it and no objects.
  WireWriter& message(uint32_t kind, uint32_t code, uint64_t handle,
                      const std::vector<uint32_t>& words = {}) {
    Header h;
    h.kind = kind;
    h.code = code;
    h.handle = handle;
    h.dataSize = static_cast<uint32_t>(4 * words.size());
    header(h);
    for (uint32_t w : words) u32(w);
    return *this;
  }
  // A hello: protocol 2, role (1 calls, 2 serves, 3 watches), wants the root, a token of
  // one byte and a session id made of it.
  WireWriter& hello(uint32_t role, uint8_t token) {
    return message(kHello, 0, 0, {2, role, 1, token, 0, 0, 0, token, 1, 0, 0});
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Drops what the other end has written so far, closing any descriptor that came with it.
// False at the end of the stream.
inline bool drain(int socket) {
  uint8_t buffer[16 * 1024];
  while (true) {
    const ssize_t n = receiveWithDescriptors(socket, buffer, sizeof(buffer), MSG_DONTWAIT,
                                             [](int fd) { ::close(fd); });
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
  }
}

}  // namespace cfgsvr_fuzz
