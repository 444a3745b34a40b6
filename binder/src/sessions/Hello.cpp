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

constexpr int32_t kProtocolVersion = 2;
constexpr size_t kHelloBytes = 12 + 16 + 16;
constexpr size_t kHelloReplyWords = 6;

}  // namespace

size_t helloMessageLimit() { return kHeaderSize + kHelloBytes; }

binder_status_t parseHello(const ReceivedMessage& message, Hello* hello) {
  if (message.header.kind != MessageKind::kHello || message.header.dataSize != kHelloBytes ||
      message.header.objectCount != 0 || loadLe32(message.data) != kProtocolVersion) {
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
  return STATUS_OK;
}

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

void writeHelloReplyWords(const ProcessToken& ours, uint32_t maxConnections, AParcel* answer) {
  answer->writeInt32(STATUS_OK);
  for (size_t i = 0; i < ours.size(); i += 4) {
    answer->writeInt32(static_cast<int32_t>(loadLe32(ours.data() + i)));
  }
  answer->writeInt32(static_cast<int32_t>(maxConnections));
}

binder_status_t refuseHello(Connection& connection, binder_status_t status) {
  uint8_t words[kHelloReplyWords * 4] = {};
  storeLe32(words, static_cast<uint32_t>(status));
  MessageHeader header;
  header.kind = MessageKind::kHelloReply;
  header.dataSize = sizeof(words);
  return connection.send(header, words, nullptr, nullptr);
}

SessionId newSessionId() {
  SessionId id{};
  size_t got = 0;
  while (got < id.size()) {
    const ssize_t n = ::getrandom(id.data() + got, id.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return id;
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
  uint8_t words[kHelloBytes];
  storeLe32(words, kProtocolVersion);
  storeLe32(words + 4, static_cast<uint32_t>(hello.role));
  storeLe32(words + 8, hello.wantsRoot ? 1 : 0);
  std::memcpy(words + 12, hello.token.data(), hello.token.size());
  std::memcpy(words + 28, hello.session.data(), hello.session.size());
  MessageHeader header;
  header.kind = MessageKind::kHello;
  header.dataSize = kHelloBytes;
  if (binder_status_t s = dialled->send(header, words, nullptr, nullptr); s != STATUS_OK) {
    return s == STATUS_WOULD_BLOCK ? STATUS_TIMED_OUT : s;
  }
  if (binder_status_t s = dialled->receive(reply); s != STATUS_OK) {
    return s == STATUS_WOULD_BLOCK ? STATUS_TIMED_OUT : s;
  }
  if (reply->header.kind != MessageKind::kHelloReply ||
      reply->header.dataSize < kHelloReplyWords * 4) {
    return STATUS_BAD_VALUE;
  }
  timeval none{0, 0};
  ::setsockopt(dialled->fd(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof(none));
  ::setsockopt(dialled->fd(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none));
  *connection = std::move(dialled);
  return STATUS_OK;
}

}  // namespace binder_host::internal
