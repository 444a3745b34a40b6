// A session: everything two processes share, over one or more connections. Each side
// exports its objects under handles and imports the peer's as remote binders; strong
// references are counted across the session, and when it breaks both sides let go of
// everything the other held.
//
// Connections have a direction. On a caller connection this side makes calls: a thread
// takes an idle one, sends, and reads until its reply comes, running on the way any call
// the peer makes back into this process while serving it. A served connection has a
// thread of this process that reads and runs the peer's calls. The side that dialled
// (the client) calls on the connections it dialled; the connections it offers from its
// thread pool are the server's caller connections.
#pragma once

#include <android/binder_ibinder.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "objects/Binder.h"
#include "wire/Connection.h"

struct AParcel;

namespace binder_host::internal {

using ProcessToken = std::array<uint8_t, 16>;

class Session;

// An object of the peer process, reached through the session.
class RemoteBinder final : public AIBinder {
 public:
  RemoteBinder(std::shared_ptr<Session> session, uint64_t handle, std::string descriptor,
               bool vintfStable);

  bool isRemote() const override { return true; }
  bool isAlive() const override;
  const AIBinder_Class* getClass() const override {
    return class_.load(std::memory_order_acquire);
  }
  // Only a class of the descriptor its reference brought, and only the first such class.
  bool associateClass(const AIBinder_Class* clazz) override;
  void* getUserData() const override { return nullptr; }
  const std::string& interfaceDescriptor() const override { return descriptor_; }
  bool isVintfStable() const override { return vintfStable_; }
  binder_status_t deliver(transaction_code_t code, AParcel* request, AParcel* reply,
                          binder_flags_t flags) override;

  Session* session() const { return session_.get(); }
  uint64_t handle() const { return handle_; }

  binder_status_t linkToDeath(const std::shared_ptr<DeathRecipientState>& recipient,
                              void* cookie) override;
  binder_status_t unlinkToDeath(const DeathRecipientState* recipient, void* cookie) override;
  // The session broke: tell every link, on the runtime's thread.
  void died();

  // References the peer has sent us for this object since it was made; given back in one
  // release when it ends. Guarded by the session's mutex.
  uint32_t received_ = 0;

 private:
  struct Link {
    std::shared_ptr<DeathRecipientState> recipient;
    void* cookie;
  };
  ~RemoteBinder() override;
  void onLastStrongRef() override;
  // Ends the links: onBinderDied first when the object died, then onUnlinked.
  static void endLinks(std::vector<Link> links, bool died);

  const std::shared_ptr<Session> session_;
  const uint64_t handle_;
  const std::string descriptor_;
  const bool vintfStable_;
  std::atomic<const AIBinder_Class*> class_{nullptr};
  std::mutex linksMutex_;
  std::vector<Link> links_;  // guarded by linksMutex_
  bool dead_ = false;        // guarded by linksMutex_
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // dialer: this process dialled the peer, at servicePath, and may dial more connections.
  Session(bool dialer, const ProcessToken& peerToken, const ucred& peer, std::string servicePath,
          uint32_t maxCallerConnections);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool dialer() const { return dialer_; }
  const ProcessToken& peerToken() const { return peerToken_; }
  const ucred& peer() const { return peer_; }
  bool dead() const { return dead_.load(std::memory_order_acquire); }

  // False when the connection is not wanted (the session is dead or has enough).
  bool addCallerConnection(std::shared_ptr<Connection> connection);
  void addServedConnection(const std::shared_ptr<Connection>& connection);
  // Reads and runs the peer's messages on a served connection until it ends.
  void serve(const std::shared_ptr<Connection>& connection);
  // Dials count more connections served by threads of this process (dialer only).
  void offerServedConnections(uint32_t count);
  // Makes sure that a thread of this process reads one of the session's connections, so
  // that the peer's death is seen when it happens rather than at the next call: for a
  // client without a thread pool that links a death recipient.
  void watchForDeath();

  // A call to the peer's object; on success *reply holds the peer's reply.
  binder_status_t transact(RemoteBinder* target, transaction_code_t code, AParcel* request,
                           AParcel* reply, binder_flags_t flags);

  // Sends parcel as a message of the given kind on connection, exporting its binders.
  binder_status_t sendParcel(Connection* connection, MessageHeader header, const AParcel& parcel);
  // Builds a parcel from a received message, importing its binders.
  binder_status_t receiveParcel(ReceivedMessage* message, AParcel* parcel);

  // The peer is gone, or broke the protocol: drop everything, wake every waiter, tell
  // the death recipients. quiet: an orderly end, not worth a log line.
  void die(const char* why, bool quiet = false);

  // Called by a remote binder of this session when its last strong reference goes.
  void dropImport(RemoteBinder* binder);

 private:
  struct Export {
    StrongRef binder;
    uint64_t count = 0;  // references sent and not yet released by the peer
  };
  struct Flattened;

  StrongRef import(uint64_t handle, std::string_view descriptor, bool vintfStable);
  binder_status_t flatten(const AParcel& parcel, Flattened* out);
  binder_status_t acquire(std::shared_ptr<Connection>* connection);
  void releaseConnection(std::shared_ptr<Connection> connection);
  binder_status_t awaitReply(Connection* connection, AParcel* reply);
  binder_status_t serveTransaction(Connection* connection, ReceivedMessage* message);
  // A release from the peer. deferred: run what it frees on the runtime's thread, for
  // a thread that may hold its caller's locks.
  binder_status_t handleRelease(const MessageHeader& header, bool deferred);
  void sendRelease(uint64_t handle, uint32_t count);
  binder_status_t flushPendingReleases(Connection* connection);
  void removeServedConnection(Connection* connection);
  // A dialer closes a session that nobody uses any more.
  void closeIfUnused();

  const bool dialer_;
  const ProcessToken peerToken_;
  const ucred peer_;
  const std::string servicePath_;
  const uint32_t maxCallers_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> hasPendingReleases_{false};
  std::atomic<bool> watched_{false};

  std::mutex mutex_;
  std::condition_variable idleChanged_;
  // Everything below is guarded by mutex_.
  std::vector<std::shared_ptr<Connection>> callers_;  // every caller connection
  std::vector<std::shared_ptr<Connection>> idle_;     // the caller connections not in use
  std::vector<std::shared_ptr<Connection>> served_;
  uint32_t busy_ = 0;     // caller connections taken for a call
  uint32_t dialing_ = 0;  // caller connections being dialled
  std::unordered_map<uint64_t, Export> exports_;
  std::unordered_map<const AIBinder*, uint64_t> exportHandles_;
  uint64_t nextHandle_ = 1;
  std::unordered_map<uint64_t, RemoteBinder*> imports_;  // live while in the map
  std::map<uint64_t, uint32_t> pendingReleases_;  // for a peer that reads nothing now
};

// The calls a thread is serving, innermost first: a call this thread makes to a session
// it is serving goes back over that connection, to the thread waiting there.
struct ServingFrame {
  Session* session;
  Connection* connection;
  const ServingFrame* outer;
};

// The message kinds a dialler sends first.
enum class HelloRole : int32_t { kCalls = 1, kServes = 2 };

// What the answer to a hello says.
struct HelloReply {
  binder_status_t status = STATUS_OK;
  ProcessToken token{};
  uint32_t maxConnections = 1;
};
binder_status_t parseHelloReply(const ReceivedMessage& message, HelloReply* reply);
// Where a hello reply's root binder object lies in its data.
constexpr int32_t kHelloReplyRootOffset = 24;

// Serves a connection that a listening socket of this process accepted: the hello, then
// the peer's calls. root: the binder published on that socket.
void serveAccepted(const std::shared_ptr<Connection>& connection, AIBinder* root);

// Dials servicePath and says hello; on success *reply is the peer's answer, read on
// *connection. Bounded in time.
binder_status_t dialService(const std::string& servicePath, HelloRole role, bool wantRoot,
                            std::shared_ptr<Connection>* connection, ReceivedMessage* reply);

// One log line of the runtime, on standard error.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace binder_host::internal
