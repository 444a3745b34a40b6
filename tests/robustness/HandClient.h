// A client of the shared-memory path written by hand, and what it needs of the wire: it
// offers a ring region of its own making in its hello, then calls through the rings or
// writes into them what no writer does. The runtime tests and the benchmark's hostile
// peers share it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawPeer.h"
#include "TransportInput.h"

namespace cfgsvr_runtime_test {

using cfgsvr_transport_test::RawBytes;
using cfgsvr_transport_test::RawPeer;

// The region: control words on cache lines of their own, the ring at 4096.
inline constexpr size_t kTail = 0;
inline constexpr size_t kHead = 64;
inline constexpr size_t kReaderSleeping = 128;
inline constexpr size_t kRing = 4096;
inline constexpr uint32_t kCapacity = 64 * 1024;
inline constexpr uint32_t kPing = 0x7f000001;  // the runtime's own ping
enum : uint32_t { kHello = 1, kHelloReply = 2, kTransaction = 3, kReply = 4, kWake = 7,
                  kSocketNext = 8 };

inline void put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline std::vector<uint8_t> header(uint32_t kind, uint32_t code = 0, uint64_t handle = 0) {
  std::vector<uint8_t> h;
  for (uint32_t w : {0x31484d42u, kind, 0u, 0u, 0u, 0u, code, 0u}) put32(&h, w);
  put32(&h, static_cast<uint32_t>(handle));
  put32(&h, static_cast<uint32_t>(handle >> 32));
  return h;
}

// Reads exactly count bytes of socket, waiting at most 5 s for each part; *fd is the last
// descriptor that came with them (one before it is closed).
inline bool receiveAll(int socket, uint8_t* at, size_t count, int* fd) {
  size_t got = 0;
  while (got < count) {
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    const ssize_t n = cfgsvr_fuzz::receiveWithDescriptors(socket, at + got, count - got, 0,
                                                          [fd](int received) {
                                                            if (*fd >= 0) ::close(*fd);
                                                            *fd = received;
                                                          });
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Polls done every millisecond, for at most timeoutMs; whether it came true.
template <typename Condition>
bool until(Condition done, int timeoutMs = 5000) {
  for (int waited = 0; waited < timeoutMs; ++waited) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A control word of a region, as the peer last wrote it.
inline uint32_t load(const uint8_t* word) {
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(word), __ATOMIC_SEQ_CST);
}

// A client written by hand: its hello offers a region of its making; it may then call
// through the rings, or write into them what no writer does.
class RingClient {
 public:
  RingClient(const std::string& directory, const std::string& instance)
      : peer_(directory, instance) {}
  ~RingClient() {
    if (ours_ != nullptr) ::munmap(ours_, kRing + capacity_);
    if (theirs_ != nullptr) ::munmap(theirs_, kRing + capacity_);
  }
  RingClient(const RingClient&) = delete;
  RingClient& operator=(const RingClient&) = delete;

  // Sends the offer of a ring of announced bytes, in a memfd with seals and extraBytes
  // beyond what that ring needs; then -1 when the server closed the connection, 0 for an
  // answer with no region, 1 for one with a region (then mapped).
  int offer(unsigned seals, size_t extraBytes, uint32_t announced) {
    if (!peer_.connected()) return -2;
    const int memfd = ::memfd_create("hand-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    capacity_ = announced;
    if (memfd < 0 || ::ftruncate(memfd, static_cast<off_t>(kRing + announced + extraBytes)) != 0 ||
        (seals != 0 && ::fcntl(memfd, F_ADD_SEALS, seals) != 0)) {
      return -2;
    }
    void* mapped = ::mmap(nullptr, kRing + capacity_, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
    ours_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
    std::vector<uint8_t> m = header(kHello);
    std::vector<uint8_t> data;
    for (uint32_t w : {3u, 1u, 1u}) put32(&data, w);  // version 3, it calls, wants the root
    uint8_t ids[32];
    (void)::getrandom(ids, sizeof(ids), 0);
    data.insert(data.end(), ids, ids + sizeof(ids));
    put32(&data, announced);
    put32(&data, 3);  // the region, as a descriptor object
    put32(&data, 0);
    std::memcpy(m.data() + 8, "\x38\0\0\0\x08\0\0\0\x01\0\0\0\x01\0\0\0", 16);
    m.insert(m.end(), data.begin(), data.end());
    put32(&m, 48);  // its table entry: offset, kind
    put32(&m, 3);
    const bool sent = send(m, {memfd});
    ::close(memfd);
    if (!sent) return -2;
    std::vector<uint8_t> answer(40);
    int fd = -1;
    if (!receive(answer.data(), 40, &fd)) return -1;
    std::vector<uint8_t> body(get32(answer.data() + 8) + get32(answer.data() + 12));
    if (!receive(body.data(), body.size(), &fd)) return -1;
    if (get32(answer.data() + 4) != kHelloReply) return -2;
    root_ = uint64_t{get32(body.data() + get32(answer.data() + 8) + 16)} |
            uint64_t{get32(body.data() + get32(answer.data() + 8) + 20)} << 32;
    if (fd < 0) return 0;
    mapped = ::mmap(nullptr, kRing + capacity_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return -2;
    theirs_ = static_cast<uint8_t*>(mapped);
    return 1;
  }

  // Writes bytes into our ring and rings the server (asleep, as a new connection's reader
  // is); asks to be rung for the answer.
  void write(const std::vector<uint8_t>& bytes, uint32_t tailOverride = 0) {
    const size_t at = written_ % capacity_;
    const size_t first = std::min(bytes.size(), capacity_ - at);
    std::memcpy(ours_ + kRing + at, bytes.data(), first);
    std::memcpy(ours_ + kRing, bytes.data() + first, bytes.size() - first);
    written_ += static_cast<uint32_t>(bytes.size());
    __atomic_store_n(reinterpret_cast<uint32_t*>(theirs_ + kReaderSleeping), 1, __ATOMIC_SEQ_CST);
    __atomic_store_n(reinterpret_cast<uint32_t*>(ours_ + kTail),
                     tailOverride != 0 ? tailOverride : written_, __ATOMIC_SEQ_CST);
    send(header(kWake));
  }
  // The next message of the server's ring, after its wake; its header's words.
  bool read(std::vector<uint8_t>* message) {
    for (int i = 0; i < 100; ++i) {
      const uint32_t tail = __atomic_load_n(reinterpret_cast<uint32_t*>(theirs_ + kTail),
                                            __ATOMIC_SEQ_CST);
      if (tail - read_ >= 40) {
        message->assign(theirs_ + kRing + read_, theirs_ + kRing + read_ + 40);
        read_ += 40 + get32(message->data() + 8) + get32(message->data() + 12);
        __atomic_store_n(reinterpret_cast<uint32_t*>(theirs_ + kHead), read_, __ATOMIC_SEQ_CST);
        return true;
      }
      pollfd p{peer_.fd(), POLLIN, 0};
      ::poll(&p, 1, 100);
      char drained[4096];
      ::recv(peer_.fd(), drained, sizeof(drained), MSG_DONTWAIT);
    }
    return false;
  }
  uint64_t root() const { return root_; }
  // True when the server closed the connection within timeoutMs.
  bool closedByServer(int timeoutMs = 5000) { return peer_.closedByPeer(timeoutMs); }
  // True when the server has shut its end, without reading anything it sent.
  bool hungUp() {
    pollfd p{peer_.fd(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
  }
  // Bytes on the socket, as a message with descriptors travels beside the ring.
  bool sendOnSocket(const std::vector<uint8_t>& bytes) { return send(bytes); }
  // Likewise in as many writes as the socket takes, for at most timeoutMs between them.
  bool sendOnSocketWithin(const std::vector<uint8_t>& bytes, int timeoutMs) {
    return peer_.sendWithin(RawBytes().raw(bytes.data(), bytes.size()), timeoutMs);
  }
  // Whether the server took all we wrote into our ring within timeoutMs (after the wakes
  // that rang it: it reads the socket first).
  bool taken(int timeoutMs = 5000) {
    return until([&] { return load(ours_ + kHead) == written_; }, timeoutMs);
  }
  // This side will write nothing more; it still reads.
  void shutWrite() { ::shutdown(peer_.fd(), SHUT_WR); }
  // Frees bytes of the server's ring without looking at them, as a slow reader would.
  void freeInTheirs(uint32_t bytes) {
    read_ += bytes;
    __atomic_store_n(reinterpret_cast<uint32_t*>(theirs_ + kHead), read_, __ATOMIC_SEQ_CST);
  }

 private:
  bool send(const std::vector<uint8_t>& bytes, const std::vector<int>& fds = {}) {
    return peer_.send(RawBytes().raw(bytes.data(), bytes.size()), fds);
  }
  bool receive(uint8_t* at, size_t count, int* fd) { return receiveAll(peer_.fd(), at, count, fd); }

  RawPeer peer_;
  uint8_t* ours_ = nullptr;
  uint8_t* theirs_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t written_ = 0;
  uint32_t read_ = 0;
  uint64_t root_ = 0;
};

// The CPU time of process pid so far, user and system, in clock ticks; -1 when it is
// gone.
inline long cpuTicksOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

}  // namespace cfgsvr_runtime_test
