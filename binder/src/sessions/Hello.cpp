// The hello exchange: version, role, wants-root, the dialler's token and the session's id;
// the answer: status, the acceptor's token, the connections it takes from one peer, then
// (for a root) a binder object.
#include "sessions/Hello.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

#include <cstring>

#include "base/LittleEndian.h"
#include "base/Log.h"
#include "objects/Status.h"
#include "parcels/Parcel.h"

namespace binder_host::internal {
namespace {

// Builds and reads the first messages of a connection, for the side that dials and the side that
// accepts. The dialler connects, lets its caller vet the peer, sends a hello that may carry a
// shared-memory ring, and waits for the answer under a deadline. The acceptor's helpers check the
// hello's shape, take up or decline the ring, and write either an answer or a bare refusal.
// Writers and readers use the same fixed byte offsets, so a change of layout has to be made on
// both sides at once. An answer without a descriptor leaves the connection on its socket.
constexpr int32_t kProtocolVersion = 2;
// Version 3: version 2's words, the capacity of the dialler's ring and its region's
// descriptor as an object.
constexpr int32_t kSharedMemoryVersion = 3;
// Three 32-bit words (version, role, wants-root), then the token at byte 12 and the session id at
// byte 28: 44 bytes.
constexpr size_t kHelloBytes = 12 + 16 + 16;
// The capacity word sits at byte 44 and the descriptor object at byte 48.
constexpr size_t kSharedHelloBytes = kHelloBytes + 4 + kObjectSize;
// One word of status, four of token and one of maximum connections: 24 bytes.
constexpr size_t kHelloReplyWords = 6;

RateLimitedLog gRegionLog;

// The exact size is compared first, so the version word is read only from a message that has it.
bool isPlainHello(const ReceivedMessage& message) {
  return message.header.dataSize == kHelloBytes && message.header.objectCount == 0 &&
         loadLe32(message.data) == kProtocolVersion;
}

// Exactly one descriptor, as the one object at the end of the data.
bool isSharedHello(const ReceivedMessage& message) {
  const MessageHeader& h = message.header;
  constexpr uint32_t at = kSharedHelloBytes - kObjectSize;
  const auto descriptor = static_cast<uint32_t>(ObjectKind::kFileDescriptor);
  // The sizes and counts come before the loads, which rely on them to stay in bounds. The 8-byte
  // table is a single entry, the object's offset and then its kind, and both must agree with the
  // object found in the data.
  return h.dataSize == kSharedHelloBytes && h.objectCount == 1 && h.fdCount == 1 &&
         h.tableSize == 8 && message.fds.size() == 1 &&
         loadLe32(message.data) == kSharedMemoryVersion && loadLe32(message.table) == at &&
         loadLe32(message.table + 4) == descriptor && loadLe32(message.data + at) == descriptor &&
         loadLe32(message.data + at + 4) == 0;
}

}  // namespace

// The larger of the two hello shapes, with its one table entry of 8 bytes.
size_t helloMessageLimit() { return kHeaderSize + kSharedHelloBytes + 8; }

// Both accepted shapes have an exact size, so the fixed offsets below need no further length
// checks. A wrong shape gives STATUS_BAD_VALUE and an unknown role STATUS_BAD_TYPE; hello is
// written only after both checks pass.
binder_status_t parseHello(const ReceivedMessage& message, Hello* hello) {
  if (message.header.kind != MessageKind::kHello ||
      (!isPlainHello(message) && !isSharedHello(message))) {
    return STATUS_BAD_VALUE;
  }
  const auto role = static_cast<HelloRole>(loadLe32(message.data + 4));
  if (role != HelloRole::kCalls && role != HelloRole::kServes && role != HelloRole::kWatches) {
    return STATUS_BAD_TYPE;
  }
  hello->role = role;
  hello->wantsRoot = loadLe32(message.data + 8) != 0;
  std::memcpy(hello->token.data(), message.data + 12, hello->token.size());
  std::memcpy(hello->session.data(), message.data + 28, hello->session.size());
  // Zero stands for no offer, and acceptSharedOffer tests for it.
  hello->sharedCapacity = isSharedHello(message) ? loadLe32(message.data + kHelloBytes) : 0;
  return STATUS_OK;
}

binder_status_t acceptSharedOffer(const Hello& hello, const ReceivedMessage& message, int pid,
                                  SharedRegion* theirs, SharedRegion* ours, UniqueFd* ourFd) {
  if (hello.sharedCapacity == 0 || !sharedMemoryEnabled()) return STATUS_OK;
  if (!validRingCapacity(hello.sharedCapacity)) {
    if (gRegionLog.allow()) {
      const uint32_t offered = hello.sharedCapacity;
      const bool power = (offered & (offered - 1)) == 0;
      logLine("pid %d offered a ring of %u bytes, %s %zu (BINDER_SHARED_MEMORY_BYTES): the "
              "socket path",
              pid, offered,
              !power ? "not a power of two; this process takes powers of two from 65536 to"
              : offered > ringCapacitySetting() ? "more than this process takes,"
                                                : "less than the least ring,",
              offered > ringCapacitySetting() || !power ? ringCapacitySetting() : kMinRingCapacity);
    }
    return STATUS_OK;
  }
  if (binder_status_t s = SharedRegion::adopt(message.fds[0].get(), hello.sharedCapacity, theirs);
      s != STATUS_OK) {
    return STATUS_BAD_VALUE;
  }
  // Our ring is as large as theirs, so it is within what the dialler takes.
  if (SharedRegion::create(hello.sharedCapacity, ours, ourFd) != STATUS_OK) {
    *theirs = SharedRegion();  // no memory for ours: the socket path
  }
  return STATUS_OK;
}

// The capacity goes directly before the descriptor, because takeAnswerRegion reads it from the
// four bytes ahead of the descriptor's object. Nothing may be written between the two.
binder_status_t writeHelloReplyRegion(uint32_t capacity, int fd, AParcel* answer) {
  if (binder_status_t s = answer->writeInt32(static_cast<int32_t>(capacity)); s != STATUS_OK) {
    return s;
  }
  return answer->writeFileDescriptor(fd);
}

namespace {

// The acceptor's region in its answer to an offer: none means the socket path. One that
// is not sealed, or not as large as ours, ends the dial: the acceptor has switched already.
binder_status_t takeAnswerRegion(const ReceivedMessage& reply, size_t capacity,
                                 SharedRegion* theirs) {
  if (reply.fds.empty()) return STATUS_OK;
  std::vector<WireObject> objects;
  // The descriptor has to be the last object, after a root if there is one. Its offset is at least
  // 28, so that the capacity word before it, at byte 24 or later, cannot overlap the six fixed
  // words.
  if (reply.fds.size() != 1 ||
      decodeObjectTable(reply.header, reply.data, reply.table, &objects) != STATUS_OK ||
      objects.empty() ||
      objects.back().kind != static_cast<uint32_t>(ObjectKind::kFileDescriptor) ||
      objects.back().offset < kHelloReplyWords * 4 + 4 ||
      loadLe32(reply.data + objects.back().offset - 4) != capacity) {
    return STATUS_BAD_VALUE;
  }
  if (binder_status_t s = SharedRegion::adopt(reply.fds[0].get(), capacity, theirs);
      s != STATUS_OK) {
    if (gRegionLog.allow()) logLine("refused a server's region: not sealed or not its size");
    return STATUS_BAD_VALUE;
  }
  return STATUS_OK;
}

}  // namespace

binder_status_t parseHelloReply(const ReceivedMessage& message, HelloReply* reply) {
  if (message.header.kind != MessageKind::kHelloReply ||
      message.header.dataSize < kHelloReplyWords * 4) {
    return STATUS_BAD_VALUE;
  }
  reply->status = static_cast<binder_status_t>(loadLe32(message.data));
  std::memcpy(reply->token.data(), message.data + 4, reply->token.size());
  reply->maxConnections = loadLe32(message.data + 20);
  if (reply->status != STATUS_OK) {
    reply->refusal = static_cast<HelloRefusal>(loadLe32(message.data + 4));
    reply->limit = reply->maxConnections;
  }
  return STATUS_OK;
}

void writeHelloReplyWords(const ProcessToken& ours, uint32_t maxConnections, AParcel* answer) {
  answer->writeInt32(STATUS_OK);
  // Four bytes at a time, so the token fills the words that parseHelloReply copies back from byte
  // 4.
  for (size_t i = 0; i < ours.size(); i += 4) {
    answer->writeInt32(static_cast<int32_t>(loadLe32(ours.data() + i)));
  }
  answer->writeInt32(static_cast<int32_t>(maxConnections));
}

binder_status_t refuseHello(Connection& connection, binder_status_t status, HelloRefusal why,
                            uint32_t limit) {
  uint8_t words[kHelloReplyWords * 4] = {};
  storeLe32(words, static_cast<uint32_t>(status));
  storeLe32(words + 4, static_cast<uint32_t>(why));
  storeLe32(words + 20, limit);
  MessageHeader header;
  header.kind = MessageKind::kHelloReply;
  header.dataSize = sizeof(words);
  return connection.send(header, words, nullptr, nullptr);
}

SessionId newSessionId() {
  SessionId id{};
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so each pass continues where
  // the last one stopped.
  while (got < id.size()) {
    const ssize_t n = ::getrandom(id.data() + got, id.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return id;
}

int64_t dialDeadline(int64_t callNs) {
  static const int64_t waitMs =
      settingFromEnvironment("BINDER_SERVICE_WAIT_MS", 10000, 0, INT32_MAX);
  const int64_t ms = monotonicMs() + std::max<int64_t>(waitMs, 100);
  return callNs == 0 ? ms : std::min(ms, (callNs + 999999) / 1000000);
}

binder_status_t dialService(const std::string& servicePath, const Hello& hello, int64_t deadlineMs,
                            std::shared_ptr<Connection>* connection, ReceivedMessage* reply,
                            const PeerCheck& check) {
  sockaddr_un address;
  UniqueFd directory;
  if (binder_status_t s = socketAddress(servicePath, &address, &directory); s != STATUS_OK) {
    return s;
  }
  // Non-blocking while connecting: a server whose backlog is full answers EAGAIN at once
  // instead of holding us in connect, and we try again until the deadline.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return statusFromErrno(errno);
  while (true) {
    int r;
    do r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (r != 0 && errno == EINTR);
    if (r == 0) break;
    if (errno == ECONNREFUSED || errno == ENOENT) return STATUS_NAME_NOT_FOUND;
    if (errno != EAGAIN) return statusFromErrno(errno);
    if (monotonicMs() >= deadlineMs) return STATUS_TIMED_OUT;
    struct timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  // A server that accepts and never answers must not hold us past the deadline.
  const int64_t left = std::max<int64_t>(deadlineMs - monotonicMs(), 1);
  timeval timeout{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  auto dialled = std::make_shared<Connection>(std::move(fd));
  if (check) {
    if (binder_status_t s = check(*dialled); s != STATUS_OK) return s;
  }
  // A connection that carries calls offers a shared-memory path; one that only watches
  // has no use for it.
  SharedRegion ours;
  UniqueFd ourFd;
  const bool offer = hello.role != HelloRole::kWatches && sharedMemoryEnabled() &&
                     SharedRegion::create(ringCapacitySetting(), &ours, &ourFd) == STATUS_OK;
  uint8_t words[kSharedHelloBytes] = {};
  storeLe32(words, offer ? kSharedMemoryVersion : kProtocolVersion);
  storeLe32(words + 4, static_cast<uint32_t>(hello.role));
  storeLe32(words + 8, hello.wantsRoot ? 1 : 0);
  std::memcpy(words + 12, hello.token.data(), hello.token.size());
  std::memcpy(words + 28, hello.session.data(), hello.session.size());
  MessageHeader header;
  header.kind = MessageKind::kHello;
  header.dataSize = kHelloBytes;
  uint8_t table[8];
  const int descriptor = ourFd.get();
  if (offer) {
    constexpr uint32_t at = kSharedHelloBytes - kObjectSize;
    storeLe32(words + kHelloBytes, static_cast<uint32_t>(ours.capacity()));
    storeLe32(words + at, static_cast<uint32_t>(ObjectKind::kFileDescriptor));
    storeLe32(table, at);
    storeLe32(table + 4, static_cast<uint32_t>(ObjectKind::kFileDescriptor));
    header.dataSize = kSharedHelloBytes;
    header.tableSize = sizeof(table);
    header.objectCount = 1;
    header.fdCount = 1;
  }
  if (binder_status_t s = dialled->send(header, words, table, &descriptor); s != STATUS_OK) {
    // A server that turns us away at accept writes its refusal and closes without reading
    // our hello: when it closed first, the send fails, and the refusal waits for us.
    HelloReply refused;
    if (s != STATUS_DEAD_OBJECT || dialled->receive(reply, false) != STATUS_OK ||
        parseHelloReply(*reply, &refused) != STATUS_OK || refused.status == STATUS_OK) {
      return s == STATUS_WOULD_BLOCK ? STATUS_TIMED_OUT : s;
    }
    *connection = std::move(dialled);
    return STATUS_OK;
  }
  if (binder_status_t s = dialled->receive(reply); s != STATUS_OK) {
    return s == STATUS_WOULD_BLOCK ? STATUS_TIMED_OUT : s;
  }
  if (reply->header.kind != MessageKind::kHelloReply ||
      reply->header.dataSize < kHelloReplyWords * 4) {
    return STATUS_BAD_VALUE;
  }
  if (offer) {
    SharedRegion theirs;
    if (binder_status_t s = takeAnswerRegion(*reply, ours.capacity(), &theirs); s != STATUS_OK) {
      return s;
    }
    if (theirs.mapped()) dialled->attachShared(std::move(ours), std::move(theirs));
  }
  timeval none{0, 0};
  ::setsockopt(dialled->fd(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof(none));
  ::setsockopt(dialled->fd(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none));
  *connection = std::move(dialled);
  return STATUS_OK;
}

}  // namespace binder_host::internal
