// A session: everything two processes share, over one or more connections. Each side
// exports its objects under handles and imports the peer's as remote binders; strong
// references are counted across the session, and when it breaks both sides let go of
// everything the other held.
//
// Connections have a direction. On a caller connection this side makes calls: a thread
// takes an idle one, sends, and reads until its reply comes, running on the way any call
// the peer makes back into this process while serving it. A served connection is read by
// the process's pool, whose thread that reads a call runs it. One-way calls, wherever they
// arrive, wait in their object's lane and run on the pool, off the thread that read them.
// A watch connection is read by the runtime's own loop, only to see the peer go (and take
// releases). The side that dialled (the client) calls on the connections it dialled; the
// connections it offers from its thread pool are the server's caller connections.
#pragma once

#include <android/binder_ibinder.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/FutexLock.h"
#include "base/SerialQueue.h"
#include "objects/Binder.h"
#include "sessions/Hello.h"
#include "sessions/RemoteBinder.h"
#include "sessions/SessionHost.h"
#include "wire/Connection.h"

struct AParcel;

namespace binder_host::internal {

// Handle 0 names the session itself: its one call gives the root object of the service
// the session was dialled for, so a second lookup of a service reuses the session.
constexpr uint64_t kSessionHandle = 0;
// The reason a session ends when its peer closed between messages: an ordinary end.
constexpr const char* kPeerClosed = "peer closed the connection";
// The reason a session ends when a send to its peer failed with status.
const char* sendFailure(binder_status_t status);
constexpr uint32_t kGetRootCode = 1;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // dialer: this process dialled the peer, at servicePath, and may dial more connections.
  // root: for an accepting session, the object published on the socket it came from.
  Session(SessionHost& host, bool dialer, const ProcessToken& peerToken, const SessionId& id,
          const ucred& peer, std::string servicePath, uint32_t maxCallerConnections,
          StrongRef root);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool dialer() const { return dialer_; }
  const ProcessToken& peerToken() const { return peerToken_; }
  const SessionId& id() const { return id_; }
  const ucred& peer() const { return peer_; }
  const std::string& servicePath() const { return servicePath_; }
  bool dead() const { return dead_.load(std::memory_order_acquire); }
  SessionHost& host() const { return host_; }

  // A lookup holds the session open while it asks for the root: false when the session
  // is closing or dead, and then a new one must be dialled.
  bool pin();
  void unpin();
  // The root object of the service, through the session's own handle.
  [[nodiscard]] binder_status_t fetchRoot(AIBinder** root);

  // False when the connection is not wanted (the session is dead or has enough).
  bool addCallerConnection(std::shared_ptr<Connection> connection);
  // A connection the pool serves from now on; false when the session is dead.
  bool addServedConnection(const std::shared_ptr<Connection>& connection);
  // A connection the runtime's loop reads; false when the session is dead.
  bool addWatchConnection(const std::shared_ptr<Connection>& connection);
  // Dials count more connections served by this process's pool (dialer only).
  void offerServedConnections(uint32_t count);
  // Makes sure that a thread of this process reads one of the session's connections, so
  // that the peer's death is seen when it happens rather than at the next call: for a
  // client without a thread pool that links a death recipient.
  void watchForDeath();

  // What a pool thread does with a served connection once it has read what had arrived:
  // waits for more, stops reading it for now (kPaused: the session's one-way queue is full),
  // or is done with it.
  enum class Served { kReadOn, kPaused, kDone };
  // A pool thread found connection readable: reads and runs what has arrived, without
  // waiting for more.
  Served serveReady(Connection& connection);
  // The pool has stopped reading a connection that serveReady paused: resume is called
  // once the one-way queue has room again, or the session has ended.
  void pauseServing(std::function<void()> resume);
  // The runtime's loop found a watch connection readable. False when it is done with.
  bool watchReady(Connection& connection);
  // The runtime's loop found a caller connection readable that is kept apart until the
  // replies of calls that gave up on it have come: reads and discards them.
  enum class DrainStep { kWaiting, kDrained, kGone };
  DrainStep drainReady(Connection& connection);
  // A connection drainReady found drained: it carries calls again.
  void giveBackDrained(const std::shared_ptr<Connection>& connection);

  // A call to the peer's object; on success *reply holds the peer's reply.
  [[nodiscard]] binder_status_t transact(RemoteBinder* target, transaction_code_t code,
                                         AParcel* request, AParcel* reply, binder_flags_t flags);

  // Sends parcel as a message of the given kind on connection, exporting its binders.
  // carryReleases: send the releases owed to the peer first (never for a hello answer,
  // which the runtime's loop sends and which must not wait on the peer).
  // deadlineNs: a call's (0 for none); a request that cannot be sent whole by then fails
  // with STATUS_TIMED_OUT, and ends the session only when it went in part.
  // post: the message must not wait on the peer (a pool thread's reply): what the
  // connection has no room for waits in its outgoing queue, which the session watches.
  [[nodiscard]] binder_status_t sendParcel(Connection* connection, MessageHeader header,
                                           const AParcel& parcel, bool carryReleases = true,
                                           int64_t deadlineNs = 0, bool post = false);
  // Builds a parcel from a received message, importing its binders. *namedOwn, when
  // given, is set when the message named objects of this side's own.
  [[nodiscard]] binder_status_t receiveParcel(ReceivedMessage* message, AParcel* parcel,
                                              bool* namedOwn = nullptr);

  // The peer is gone, or broke the protocol: drop everything, wake every waiter, tell
  // the death recipients. quiet: an orderly end, not worth a log line.
  void die(const char* why, bool quiet = false);

  // Called by a remote binder of this session when its last strong reference goes.
  void dropImport(RemoteBinder* binder);
  // Work of this session that must not run on a caller's thread, in order.
  void defer(std::function<void()> task) { tasks_->post(std::move(task)); }

 private:
  struct Export {
    StrongRef binder;
    uint64_t count = 0;  // references sent and not yet released by the peer
  };
  struct QueuedOneway {
    StrongRef target;
    transaction_code_t code = 0;
    std::unique_ptr<AParcel> request;
    size_t bytes = 0;
    std::weak_ptr<Connection> from;  // the served connection it came on, if it came on one
  };
  // One-way calls to one object run one at a time, in the order they arrived, off the
  // thread that read them. running: a task of the lane is posted or runs; it takes the
  // calls one by one.
  struct OnewayLane {
    bool running = false;
    std::deque<QueuedOneway> queued;
  };
  // Releases of the peer's own objects that a one-way call on a connection named: they go
  // on that connection, behind the call, so that none reaches the peer before it.
  struct RoutedReleases {
    std::weak_ptr<Connection> connection;
    std::map<uint64_t, uint32_t> counts;
  };
  struct Flattened;
  enum class ReadStep { kMessage, kIdle, kDone };

  // After a message on connection named the peer's own objects: a reply or a call keeps
  // them until the peer answers on the connection (or says it has read the reply); a
  // one-way call on a connection the peer's pool reads lets go of them at once, and their
  // releases go on that connection.
  void holdUntilRead(Connection* connection, const MessageHeader& header,
                     std::vector<StrongRef>* references);
  // Sends the releases that must go on a connection of their own, without waiting.
  void sendRoutedReleases();
  // References to the peer's own objects that a message sent on connection named: kept
  // until the peer answers on it, by which time it has read them, so that a release sent
  // on another connection cannot overtake them.
  void keepUntilAnswered(const Connection* connection, std::vector<StrongRef>* references);
  // The peer answered on connection (or said it read our reply there): what was kept for
  // it goes.
  void answeredOn(const Connection* connection);
  // The session's own reference to one of its caller connections (mutex_ held), or null.
  std::shared_ptr<Connection> callerLocked(const Connection* connection) const
      BINDER_REQUIRES(mutex_);

  // Reads the next message if it has all arrived; kDone when the connection is done with.
  ReadStep readWithoutWaiting(Connection& connection, ReceivedMessage* message);
  // Dials one more connection of the session in the given role and adds it.
  bool dialToJoin(HelloRole role);
  // The check a dialled connection of this session passes: its acceptor is of our peer's uid.
  PeerCheck samePeer() const;
  void takeReleasesLocked(size_t most, std::vector<MessageHeader>* run) BINDER_REQUIRES(mutex_);
  void giveBackReleasesLocked(const std::vector<MessageHeader>& run, size_t sent)
      BINDER_REQUIRES(mutex_);

  [[nodiscard]] binder_status_t call(uint64_t handle, transaction_code_t code, AParcel* request,
                                     AParcel* reply, binder_flags_t flags);
  StrongRef import(uint64_t handle, std::string_view descriptor, bool vintfStable);
  [[nodiscard]] binder_status_t flatten(const AParcel& parcel, Flattened* out);
  // A process without a thread pool that hands out an object of its own is told, once,
  // that the peer's calls to it are served only during its own calls to that peer.
  void sayNoPoolOnce(const AIBinder* binder) const;
  [[nodiscard]] binder_status_t acquire(std::shared_ptr<Connection>* connection,
                                        int64_t deadlineNs);
  void releaseConnection(std::shared_ptr<Connection> connection);
  // A caller connection whose call gave up waiting: kept apart, read by the runtime's
  // loop, until its late reply has come.
  void keepApart(std::shared_ptr<Connection> connection);
  // *gaveUp: the deadline passed before the reply came (the status is then
  // STATUS_TIMED_OUT, which a peer's reply may also carry).
  [[nodiscard]] binder_status_t awaitReply(Connection* connection, AParcel* reply,
                                           int64_t deadlineNs, bool* gaveUp);
  // Tells the peer, without waiting, that its last reply on connection, which named our
  // own objects, has been taken (kRead).
  void acknowledgeRead(Connection* connection);
  // A reply to a call that gave up waiting for it: its objects are taken and let go.
  [[nodiscard]] binder_status_t discardLateReply(Connection* connection, ReceivedMessage* message);
  // The one way releases leave: at most most of those owed to the peer, in one write, as
  // far as connection takes them now without waiting; the rest stay owed. *sent: those
  // taken, *tried: those offered. False when the connection failed (the session ends).
  bool sendOwedReleases(Connection* connection, size_t most, size_t* sent = nullptr,
                        size_t* tried = nullptr);
  // References a message that was never sent counted for the peer: given back.
  void unexport(const std::vector<uint64_t>& handles);
  // pause: given by a reader that may stop reading the connection, and set when it should.
  [[nodiscard]] binder_status_t serveTransaction(Connection* connection, ReceivedMessage* message,
                                                 bool* pause = nullptr);
  // Queues a one-way call in its object's lane, without running it.
  [[nodiscard]] binder_status_t serveOneway(Connection* connection, StrongRef target,
                                            const MessageHeader& header,
                                            std::unique_ptr<AParcel> request, bool* pause);
  // Has the next call of a lane run: on the pool, or on the runtime's workers in a process
  // without one.
  void scheduleOneway(uint64_t handle);
  // Runs the lane's next calls, a turn's worth, then schedules the rest, if any.
  void runOneway(uint64_t handle);
  [[nodiscard]] binder_status_t runTransaction(AIBinder* target, transaction_code_t code,
                                               AParcel* request, std::unique_ptr<AParcel>* reply,
                                               binder_flags_t flags);
  [[nodiscard]] binder_status_t serveSessionCall(const MessageHeader& header,
                                                 std::unique_ptr<AParcel>* reply);
  void flushOnewayReleases(Connection* connection);
  [[nodiscard]] binder_status_t sendReply(Connection* connection, binder_status_t status,
                                          const AParcel* reply, bool post);
  // The outgoing queue of one of the session's connections holds messages: looked at
  // now and then (sooner at first) until it is empty, and the session ended once its
  // oldest has waited the reply timeout for the peer to make room.
  void watchQueue(Connection* connection);
  void lookAtQueueLater(const std::weak_ptr<Connection>& connection, int64_t ms);
  void lookAtQueue(const std::weak_ptr<Connection>& connection, int64_t lastMs);
  static constexpr int64_t kFirstQueueLookMs = 5;
  static constexpr int64_t kMostQueueLookMs = 200;
  // A release from the peer: what it frees goes to the session's deferred work.
  [[nodiscard]] binder_status_t handleRelease(const MessageHeader& header);
  // Sends the releases owed to the peer on a connection it reads, without waiting.
  void flushReleases();
  void scheduleFlushLocked(int64_t delayMs) BINDER_REQUIRES(mutex_);
  // Releases owed to the peer, ahead of a message on connection, without waiting.
  [[nodiscard]] binder_status_t flushPendingReleases(Connection* connection);
  void removeServedConnection(Connection* connection);
  // A served connection whose peer closed it between messages: forgotten, and the session
  // ends with its last. False when it is not one of the served connections.
  bool closeServedConnection(Connection* connection);
  // A dialer closes a session that nobody uses any more.
  void closeIfUnused();
  // Nothing uses the session any more (mutex_ held).
  bool unusedLocked() const BINDER_REQUIRES(mutex_);

  SessionHost& host_;
  const bool dialer_;
  const ProcessToken peerToken_;
  const SessionId id_;
  const ucred peer_;
  const std::string servicePath_;
  const uint32_t maxCallers_;
  const std::shared_ptr<SerialQueue> tasks_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> hasPendingReleases_{false};
  std::atomic<bool> watched_{false};

  // Taken for every call made or served, held only for a few lookups: a lock of one
  // atomic instruction each way.
  FutexLock mutex_;
  std::condition_variable_any idleChanged_;
  // Everything below is guarded by mutex_.
  StrongRef root_ BINDER_GUARDED_BY(mutex_);
  // Every caller connection, and those of them not in use.
  std::vector<std::shared_ptr<Connection>> callers_ BINDER_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<Connection>> idle_ BINDER_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<Connection>> served_ BINDER_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<Connection>> watching_ BINDER_GUARDED_BY(mutex_);
  // Caller connections kept apart.
  std::vector<std::shared_ptr<Connection>> draining_ BINDER_GUARDED_BY(mutex_);
  uint32_t busy_ BINDER_GUARDED_BY(mutex_) = 0;     // caller connections taken for a call
  uint32_t dialing_ BINDER_GUARDED_BY(mutex_) = 0;  // caller connections being dialled
  // Threads waiting in acquire for a connection to come back.
  uint32_t idleWaiters_ BINDER_GUARDED_BY(mutex_) = 0;
  uint32_t users_ BINDER_GUARDED_BY(mutex_) = 0;  // lookups holding the session open
  std::unordered_map<uint64_t, Export> exports_ BINDER_GUARDED_BY(mutex_);
  std::unordered_map<const AIBinder*, uint64_t> exportHandles_ BINDER_GUARDED_BY(mutex_);
  uint64_t nextHandle_ BINDER_GUARDED_BY(mutex_) = 1;
  // Live while in the map.
  std::unordered_map<uint64_t, RemoteBinder*> imports_ BINDER_GUARDED_BY(mutex_);
  // Owed to the peer, not yet sent.
  std::map<uint64_t, uint32_t> pendingReleases_ BINDER_GUARDED_BY(mutex_);
  // The connection that the release of each of these imports must go on, and the releases
  // owed on one connection.
  std::unordered_map<uint64_t, std::weak_ptr<Connection>> releaseOn_ BINDER_GUARDED_BY(mutex_);
  std::unordered_map<const Connection*, RoutedReleases> routed_ BINDER_GUARDED_BY(mutex_);
  // What keepUntilAnswered keeps, by connection; keptOn_ counts the connections, so that an
  // answer on a connection with nothing kept costs one load.
  std::unordered_map<const Connection*, std::vector<StrongRef>> kept_ BINDER_GUARDED_BY(mutex_);
  std::atomic<uint32_t> keptOn_{0};
  bool flushScheduled_ BINDER_GUARDED_BY(mutex_) = false;
  int64_t flushBackoffMs_ BINDER_GUARDED_BY(mutex_) = 0;
  std::unordered_map<uint64_t, OnewayLane> oneway_ BINDER_GUARDED_BY(mutex_);
  size_t onewayBytes_ BINDER_GUARDED_BY(mutex_) = 0;  // queued one-way requests, against the limit
  GrowingCharge onewayCharge_ BINDER_GUARDED_BY(mutex_);  // and against the peer's budgets
  // Served connections the pool stopped reading while the one-way queue was full.
  std::vector<std::function<void()>> paused_ BINDER_GUARDED_BY(mutex_);
};

// The calls a thread is serving, innermost first: a call this thread makes to a session
// it is serving goes back over that connection, to the thread waiting there.
struct ServingFrame {
  Session* session;
  Connection* connection;
  const ServingFrame* outer;
};

}  // namespace binder_host::internal
