// The hello: the first message on a new connection, from the side that dialled, and its
// answer. It names the dialler's process and the session the connection belongs to.
#pragma once

#include <android/binder_status.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sessions/SessionHost.h"
#include "wire/Connection.h"

struct AParcel;

namespace binder_host::internal {

// What the dialler will do with the connection.
enum class HelloRole : int32_t {
  kCalls = 1,    // the dialler calls on it
  kServes = 2,   // the dialler's pool serves it: the acceptor calls on it
  kWatches = 3,  // nobody calls on it: it tells the dialler of the acceptor's death
};

struct Hello {
  HelloRole role = HelloRole::kCalls;
  bool wantsRoot = false;
  ProcessToken token{};
  SessionId session{};
  // A hello of version 3 offers a shared-memory path: the dialler's region, attached to
  // the message, holds a ring of this many bytes. 0: no offer (version 2).
  uint32_t sharedCapacity = 0;
};
// The largest message a connection may send before its hello is done.
size_t helloMessageLimit();
// Checks a received hello; STATUS_BAD_VALUE for anything but a hello of version 2 or 3.
[[nodiscard]] binder_status_t parseHello(const ReceivedMessage& message, Hello* hello);

// The acceptor's side of a shared-memory offer. STATUS_OK with *theirs mapped and *ours
// made (its descriptor in *ourFd, for the answer): the connection takes the path once the
// answer is sent. STATUS_OK with nothing mapped: the socket path (no offer, the path
// switched off here, or a ring larger than this process takes). STATUS_BAD_VALUE: a
// region without its seals or of the wrong size, and the connection is refused.
[[nodiscard]] binder_status_t acceptSharedOffer(const Hello& hello, const ReceivedMessage& message,
                                                int pid, SharedRegion* theirs, SharedRegion* ours,
                                                UniqueFd* ourFd);
// Appends the acceptor's region to the answer: its capacity, then its descriptor.
[[nodiscard]] binder_status_t writeHelloReplyRegion(uint32_t capacity, int fd, AParcel* answer);

// Why a hello was refused, in the refusal's second word; its last word then holds the
// limit that bit (0 when none did).
enum class HelloRefusal : uint32_t {
  kUnsaid = 0,
  kAccess = 1,           // the service's access policy does not admit the dialler
  kDescriptors = 2,      // the acceptor is out of descriptors
  kUidGreeting = 3,      // as many connections of the dialler's uid as may are in their hello
  kGreeting = 4,         // as many connections in all as may are in their hello
  kPeerConnections = 5,  // the dialler's process has as many connections as it may
};

// What the answer to a hello says.
struct HelloReply {
  binder_status_t status = STATUS_OK;
  ProcessToken token{};
  uint32_t maxConnections = 1;
  // For a refusal: why, and the limit that bit.
  HelloRefusal refusal = HelloRefusal::kUnsaid;
  uint32_t limit = 0;
};
[[nodiscard]] binder_status_t parseHelloReply(const ReceivedMessage& message, HelloReply* reply);
// The answer's words before the root object; the root (when asked for) follows at
// kHelloReplyRootOffset.
void writeHelloReplyWords(const ProcessToken& ours, uint32_t maxConnections, AParcel* answer);
constexpr int32_t kHelloReplyRootOffset = 24;

// Whether the process that accepted a dialled connection may be told our hello: a status
// other than STATUS_OK ends the dial with it.
using PeerCheck = std::function<binder_status_t(const Connection& connection)>;

// When a dial that starts now gives up: $BINDER_SERVICE_WAIT_MS (10 s, at least 100 ms) from
// now, and no later than callNs (a call's deadline, monotonicNs() time; 0 for none).
int64_t dialDeadline(int64_t callNs = 0);

// Dials servicePath and says hello; on success *reply is the peer's answer, read on
// *connection. Gives up when deadlineMs (monotonic) passes, a full backlog included.
// check, when given, vets the acceptor before the hello is sent. An acceptor that turns
// the connection away at accept may have closed it before our hello went: its refusal is
// then *reply all the same.
[[nodiscard]] binder_status_t dialService(const std::string& servicePath, const Hello& hello,
                                          int64_t deadlineMs,
                                          std::shared_ptr<Connection>* connection,
                                          ReceivedMessage* reply, const PeerCheck& check = nullptr);

// Answers a hello with a refusal (status, why, no token, the limit that bit, no root) that
// the dialler turns into that status. Also sent before the hello has come, to a
// connection turned away at accept.
[[nodiscard]] binder_status_t refuseHello(Connection& connection, binder_status_t status,
                                          HelloRefusal why = HelloRefusal::kUnsaid,
                                          uint32_t limit = 0);

// A new session id: random, never reused.
SessionId newSessionId();

}  // namespace binder_host::internal
