// One Unix stream socket between two processes, and the framing of messages on it. Any
// thread may send (one at a time, under the send lock); only the one thread that holds
// the connection for a call, or serves it, receives.
//
// A connection may also have a shared-memory path, set up in the hello: then every
// message without descriptors travels through a ring in a region of shared memory, and
// the socket carries the rest, each announced by a marker in the ring so that order is
// kept, and doorbells: a sender that finds the receiver asleep wakes it with a wake
// message on the socket, the descriptor that the pool's epoll and a waiting caller watch,
// which also tells them when the peer goes.
#pragma once

#include <android/binder_status.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/FutexLock.h"
#include "base/MemoryBudget.h"
#include "base/UniqueFd.h"
#include "parcels/Parcel.h"
#include "wire/SharedRing.h"
#include "wire/Wire.h"

namespace binder_host::internal {

// The address of a socket file. A path too long for sun_path is reached through the
// directory's descriptor (/proc/self/fd/N/name), which *directory holds open until the
// caller has bound or connected.
[[nodiscard]] binder_status_t socketAddress(const std::string& path, sockaddr_un* address,
                                            UniqueFd* directory);

struct ReceivedMessage {
  MessageHeader header;
  const uint8_t* data = nullptr;   // header.dataSize bytes, valid until the next receive
  const uint8_t* table = nullptr;  // header.tableSize bytes, likewise
  std::vector<UniqueFd> fds;       // the message's descriptors, in table order
  // A message copied out of shared memory: the buffer that holds its data from offset 0,
  // followed by its table. The receiver may take the buffer (a parcel adopts it) after it
  // has read the table; data and table are then no longer to be read. Null otherwise.
  ParcelBytes* body = nullptr;
};

// A message that carries descriptors is sent so that they ride on its last segment, and
// that segment is at most this long: one write the kernel queues whole. The receiver
// takes descriptors only with a message that is complete, so a peer can never make it
// hold descriptors for a message that does not arrive.
constexpr size_t kDescriptorSegment = 16 * 1024;

// How long a reply may wait for its caller to read more of it (BINDER_REPLY_TIMEOUT_MS,
// 10 s; 0: as long as the caller lives): a caller that stops reading holds a serving thread
// no longer than that.
int64_t replyTimeoutMs();

// When a send that waits for room gives up: unbounded, or bounded by a time that starts
// with the send's first wait (so that a send that never waits reads no clock) and starts
// again whenever the peer has taken a good part of the message, or by a fixed deadline
// (a call's), or both.
class SendDeadline {
 public:
  explicit SendDeadline(int64_t ms, int64_t untilNs = 0) : ms_(ms), untilNs_(untilNs) {}
  bool bounded() const { return ms_ != 0 || untilNs_ != 0; }
  // Milliseconds the next wait may last: -1 for no bound, 0 once the time is up.
  int waitMs();
  // The peer took bytes: the time starts again at the next wait.
  void progressed() {
    atNs_ = 0;
    startNs_ = 0;
  }
  // The time runs from startNs, not from the first wait: the peer kept an earlier message
  // waiting since then and has taken no good part of anything since.
  void startFrom(int64_t startNs) { startNs_ = startNs; }
  // When the time that runs now started; 0 when none runs (no wait since the last progress).
  int64_t runningSinceNs() const { return atNs_ == 0 ? 0 : atNs_ - ms_ * 1000000; }

 private:
  int64_t ms_;          // 0: no bound
  int64_t untilNs_;     // 0: no fixed deadline
  int64_t atNs_ = 0;    // set by the first wait since the last progress
  int64_t startNs_ = 0;  // where that time starts, when not at the wait
};

// Milliseconds a wait may last until deadlineNs (monotonicNs() time): -1 for no deadline
// (0), 0 once it has passed, rounded up otherwise.
int waitMsUntil(int64_t deadlineNs);

// Bytes of messages that may wait in one connection's outgoing queue (BINDER_OUTGOING_BYTES,
// 4 MiB, never less than the largest message).
size_t outgoingBytesPerConnection();

// For the connection's own files: the status of a failed socket call's errno, and a wait
// until fd may take more bytes, at most what deadline leaves.
binder_status_t statusOfSocketError(int error);
[[nodiscard]] binder_status_t waitWritable(int fd, SendDeadline* deadline);
// The parts of a message as one write sends them: its header encoded into head, then its
// data and table, the empty ones left out; returns how many of iov it used (at most 3).
size_t messageParts(const MessageHeader& header, const uint8_t* data, const uint8_t* table,
                    uint8_t head[kHeaderSize], iovec iov[3]);
// Room for the control message that carries a message's descriptors, and filling it.
using DescriptorControl = char[CMSG_SPACE(sizeof(int) * kMaxMessageFds)];
// Writes count descriptors into control as one SCM_RIGHTS message; returns its length.
size_t fillDescriptorControl(DescriptorControl& control, const int* fds, size_t count);

class Connection {
 public:
  explicit Connection(UniqueFd fd);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_.get(); }
  // The peer's credentials, read once when the connection was made.
  const ucred& peer() const { return peer_; }

  // Sends header, data, table and descriptors; STATUS_DEAD_OBJECT once the peer has gone.
  // Blocks while the socket is full; a reply whose peer reads none of it for
  // replyTimeoutMs() fails with STATUS_TIMED_OUT, sent in part (the connection can carry
  // no more). A message with a deadline (deadlineNs, monotonicNs() time, 0 for none) fails
  // with STATUS_TIMED_OUT once it has passed: a message that fits the room a writable
  // socket or the ring has goes whole or not at all, so the connection carries on;
  // a longer one may have gone in part, and then cut() is true.
  [[nodiscard]] binder_status_t send(MessageHeader header, const uint8_t* data,
                                     const uint8_t* table, const int* fds, int64_t deadlineNs = 0);
  // A send stopped in the middle of a message: the stream can carry nothing more.
  bool cut() const { return cut_.load(std::memory_order_relaxed); }

  // Sends a message that must never wait on the peer (a reply a pool thread owes it): what
  // goes now goes, and the rest waits in the connection's outgoing queue, in order behind
  // what waits there already, for flushQueued to send it as the peer makes room. STATUS_OK
  // once it went or waits; STATUS_NO_MEMORY, with the words in *refusal, when it would
  // pass the queue's bound or a budget of the peer's (the session should end); another
  // status when the connection failed. Every send after it goes behind the queue: send()
  // sends what waits first, as far as its own deadline lets it wait.
  [[nodiscard]] binder_status_t post(MessageHeader header, const uint8_t* data,
                                     const uint8_t* table, const int* fds, std::string* refusal);
  // Posts a run of body-less messages (releases) as post does, behind what waits in the
  // queue: STATUS_WOULD_BLOCK when a sender holds the connection now (try again later).
  [[nodiscard]] binder_status_t tryPostRun(const MessageHeader* headers, size_t count,
                                           std::string* refusal);
  // Sends what the outgoing queue holds as far as the peer takes it now, without waiting:
  // STATUS_OK once it is empty, STATUS_WOULD_BLOCK while some is left (the ring's reader
  // then rings when it makes room), another status when the connection failed.
  [[nodiscard]] binder_status_t flushQueued();
  bool hasQueued() const { return queuedSinceNs_.load(std::memory_order_acquire) != 0; }
  // When the oldest message in the queue was queued (monotonicNs() time), 0 when none is:
  // the peer has made no room for it since then.
  int64_t queuedSinceNs() const { return queuedSinceNs_.load(std::memory_order_acquire); }
  // The queue waits for room in the socket (whose readiness says when it has some), not in
  // the ring (whose reader rings when it makes room).
  bool queueWaitsForSocket() const { return queueOnSocket_.load(std::memory_order_acquire); }
  // Whoever takes on watching the queue until it is empty: true for the first, until it
  // lets go.
  bool claimQueueWatch() { return !queueWatched_.exchange(true, std::memory_order_acq_rel); }
  void releaseQueueWatch() { queueWatched_.store(false, std::memory_order_release); }
  // Sends a run of body-less messages (releases) without waiting: STATUS_WOULD_BLOCK when
  // the socket takes none of it now. A run the socket takes in part is finished by the next
  // send on this connection, so the stream never carries half a message.
  [[nodiscard]] binder_status_t trySendRun(const MessageHeader* headers, size_t count,
                                           size_t* sent);

  // Reads the next whole message, refusing it before allocating anything when its
  // header is not one a writer produces. STATUS_DEAD_OBJECT when the peer closed.
  // wait false: STATUS_WOULD_BLOCK when no whole message has arrived yet; what has
  // arrived stays buffered. maxTotal bounds the header and body a message may have.
  [[nodiscard]] binder_status_t receive(ReceivedMessage* message, bool wait = true,
                                        size_t maxTotal = kHeaderSize + kMaxMessageData +
                                                          kMaxMessageTable);
  // A receive that waits at most until deadlineNs (monotonicNs() time; 0: as receive):
  // STATUS_TIMED_OUT then, with what has arrived of a message kept for the next receive.
  [[nodiscard]] binder_status_t receiveBy(ReceivedMessage* message, int64_t deadlineNs);

  // Replies to calls that gave up waiting for them, still to come on this connection, in
  // order ahead of any other reply: whoever reads the connection next discards them. Used
  // by the receiving thread.
  uint32_t lateReplies() const { return lateReplies_; }
  void expectLateReply() { ++lateReplies_; }
  void lateReplyDiscarded() { --lateReplies_; }
  // A whole message is buffered: the next receive needs no read.
  bool hasBufferedMessage() const;

  // From now on messages without descriptors go through the regions: outgoing is
  // written by this side, incoming by the peer. Called once, before the connection is
  // shared with another thread.
  void attachShared(SharedRegion outgoing, SharedRegion incoming);
  bool sharedMemory() const { return shared_ != nullptr; }
  // For a thread that has served a message and is about to give the connection back: on
  // the shared-memory path spins a little (as long as recent messages took to come) for
  // the next one. True when one may have come; false when the thread may go, and then
  // the sender will ring. maySpin false: no spin, since the thread is wanted elsewhere.
  // check, when given, is asked now and then during the spin, which stops once it says
  // other work waits for the thread.
  struct SpinCheck {
    bool (*othersWaiting)(const void* context);
    const void* context;
  };
  bool awaitNext(bool maySpin = true, const SpinCheck* check = nullptr);

  // Wakes a thread blocked in receive (which then gets STATUS_DEAD_OBJECT) and makes
  // later sends fail; the descriptor is closed with the connection.
  void shutdown();

  // Lets the receive buffer go while nothing is buffered, so an idle connection costs
  // little; the next receive takes a buffer again.
  void releaseIdleBuffer();


  // Bytes of a message that has begun to arrive but is not complete.
  bool midMessage() const;
  // Why the last receive failed with STATUS_NO_MEMORY: the budget of the peer's that the
  // buffer for a message under way would pass, when that was it.
  const char* noMemoryReason() const {
    return overBudget_.empty() ? "out of memory" : overBudget_.c_str();
  }
  // The last receive failed with STATUS_TIMED_OUT because the peer left a message in the
  // ring unfinished for longer than a reply may take (replyTimeoutMs()).
  bool abandonedMessage() const;

  // Held for as long as the connection lives: the process's count of its peer's
  // connections goes down when it goes.
  void setAdmission(std::shared_ptr<void> admission) { admission_ = std::move(admission); }
  // Held for as long as the connection lives: its rings' share of the peer's budget.
  void holdCharge(std::shared_ptr<void> charge) { charge_ = std::move(charge); }

 private:
  [[nodiscard]] binder_status_t readMore(size_t need, bool wait, size_t limit = SIZE_MAX);
  // For a receive that waits: until the socket is readable, within the receive's deadline.
  [[nodiscard]] binder_status_t awaitReadable();
  // Room for a message of need bytes from inStart_, as far as what has arrived allows.
  [[nodiscard]] binder_status_t growFor(size_t need);
  // Reads the message whose header (with descriptors) was looked at, fdHeader_.
  [[nodiscard]] binder_status_t receiveWithDescriptors(ReceivedMessage* message, bool wait);
  [[nodiscard]] binder_status_t sendWhole(MessageHeader header, const uint8_t* data,
                                          const uint8_t* table, const int* fds, int64_t deadlineNs,
                                          bool* moved);
  [[nodiscard]] binder_status_t sendOwedLocked(SendDeadline* deadline, bool* moved)
      BINDER_REQUIRES(sendMutex_);

  // The outgoing queue (ConnectionQueue.cpp). A message, or the rest of one, as it goes on
  // the wire: header, data and table, and copies of its descriptors until they have gone
  // with the byte at fdsAt.
  struct Queued {
    std::vector<uint8_t> bytes;
    std::vector<UniqueFd> fds;
    size_t fdsAt = 0;
    size_t sent = 0;       // bytes gone, into the ring or the socket as the message goes
    bool socket = false;   // it goes on the socket (on the shared path: it has descriptors)
    bool marked = false;   // on the shared path, its marker is in the ring
    int64_t queuedNs = 0;
    std::shared_ptr<MemoryCharge> charge;
  };
  // Queues the message of iov[0..count) from byte skip on, with the descriptors that have
  // not gone yet (none when skip > 0).
  [[nodiscard]] binder_status_t queueLocked(const iovec* iov, size_t count, size_t skip,
                                            const int* fds, uint32_t fdCount,
                                            std::string* refusal) BINDER_REQUIRES(sendMutex_);
  // deadline null: without waiting (STATUS_WOULD_BLOCK while some is left).
  [[nodiscard]] binder_status_t flushQueuedLocked(SendDeadline* deadline)
      BINDER_REQUIRES(sendMutex_);
  [[nodiscard]] binder_status_t sendQueuedLocked(Queued* message) BINDER_REQUIRES(sendMutex_);
  // Into the ring, as far as it has room, each part published as it goes.
  [[nodiscard]] binder_status_t intoRingLocked(const uint8_t* from, size_t length, size_t* done)
      BINDER_REQUIRES(sendMutex_);
  // What owed_ holds, without waiting: STATUS_OK once all of it has gone.
  [[nodiscard]] binder_status_t sendOwedNowLocked() BINDER_REQUIRES(sendMutex_);
  // The room the ring has now, by the reader's index read afresh.
  [[nodiscard]] binder_status_t ringRoomLocked(size_t* room) BINDER_REQUIRES(sendMutex_);
  // Asks the reader to ring when it makes room: false when it has made some meanwhile.
  bool askForRoomLocked() BINDER_REQUIRES(sendMutex_);
  [[nodiscard]] binder_status_t awaitRingRoomLocked(SendDeadline* deadline)
      BINDER_REQUIRES(sendMutex_);
  // Writes a message into the ring when it has room for all of it now, without waiting:
  // STATUS_WOULD_BLOCK otherwise, with *written the bytes that went.
  [[nodiscard]] binder_status_t ringPostLocked(const iovec* iov, size_t count, size_t total,
                                               bool answered, size_t* written)
      BINDER_REQUIRES(sendMutex_);
  // post's work, for a message or a run of them in iov[0..count). answered: the peer
  // answers it (the time to its answer is what the spin learns).
  [[nodiscard]] binder_status_t postLocked(const iovec* iov, size_t count, size_t total,
                                           const int* fds, uint32_t fdCount, bool answered,
                                           std::string* refusal) BINDER_REQUIRES(sendMutex_);
  // A message went that the peer answers: the time to its answer is what the spin learns.
  void noteAnsweredSendLocked() BINDER_REQUIRES(sendMutex_);
  void queueChangedLocked() BINDER_REQUIRES(sendMutex_);
  // The queued message waits for room in the socket, not in the ring.
  bool waitsOnSocket(const Queued& message) const {
    return message.socket && (shared_ == nullptr || message.marked);
  }
  // A queued message has gone in part on the socket: nothing else may go there before its rest.
  bool socketMidMessageLocked() const BINDER_REQUIRES(sendMutex_);
  // The reader of the incoming ring made room that its writer waits for: a writer in this
  // process's futex wait sees the index move, one whose loop waits on the socket is rung.
  void tellWriterOfRoom();

  void compact();
  // Charges the buffers for messages under way, past a first buffer's size, to the peer's
  // budgets; false (overBudget_ set) when that would pass one. Receiving thread only.
  bool chargeReceiving(size_t bytes);
  // The ring's copy-out buffer holds nothing (or there is no ring).
  bool ringBufferReleased() const;
  size_t ringBufferBytes() const;
  [[nodiscard]] binder_status_t receiveSocket(ReceivedMessage* message, bool wait, size_t maxTotal);
  // The peer has shut its end of the socket (or it failed): it sends nothing more.
  bool peerHungUp() const;
  // A one-way call on the shared path to a peer that has gone.
  bool onewayToGonePeer(const MessageHeader& header) const;

  // The shared-memory path (ConnectionShared.cpp).
  struct SharedPath;
  [[nodiscard]] binder_status_t receiveShared(ReceivedMessage* message, bool wait, size_t maxTotal);
  // drain: look at the socket first (this side slept on it). lookIfEmpty: look when the
  // ring has nothing whole, rather than leave it to the sleep that comes next.
  [[nodiscard]] binder_status_t takeShared(ReceivedMessage* message, size_t maxTotal, bool drain,
                                           bool lookIfEmpty);
  [[nodiscard]] binder_status_t ringTake(ReceivedMessage* message, size_t maxTotal);
  bool ringReady() const;
  // Sets the flag that asks the sender to ring; false (and cleared) when the ring has
  // bytes after all.
  bool armSleep();
  // In the middle of a message: spins for more of it, until *deadline (set to the spin cap
  // from now when 0); true when more bytes came.
  bool spinForRest(int64_t* deadline);
  // A message part way through the ring for longer than replyTimeoutMs() since a receive
  // first found it so: the peer has left it.
  bool unfinishedTooLong();
  // Spins for the next message as long as the connection's estimate says, given whether
  // the peer was up at this side's last publish; true (and the message marked as found
  // spinning) when it came.
  bool spinForNext(const SpinCheck* check = nullptr);
  // Spins, a pause between looks, until the ring has bytes (true) or the deadline passes
  // (false). The deadline is budgetNs after the spin's first clock reading, which comes only
  // after a few looks, so that a message that comes within them costs no clock reading;
  // *deadline, when given and not 0, is kept from an earlier spin.
  bool spinUntilReady(int64_t budgetNs, int64_t* deadline = nullptr,
                      const SpinCheck* check = nullptr);
  // *moved, when given, is set once any byte has been written.
  [[nodiscard]] binder_status_t ringWriteLocked(const iovec* iov, size_t count, bool wait,
                                                SendDeadline* deadline = nullptr,
                                                bool* moved = nullptr) BINDER_REQUIRES(sendMutex_);
  [[nodiscard]] binder_status_t ringWriteBodyLocked(const iovec* iov, size_t count, size_t total,
                                                    bool wait, SendDeadline* deadline)
      BINDER_REQUIRES(sendMutex_);
  // Waits a little for the reader to move its index past head; STATUS_TIMED_OUT once
  // deadline (null: none) has passed.
  [[nodiscard]] binder_status_t waitForRoomLocked(uint32_t head, SendDeadline* deadline)
      BINDER_REQUIRES(sendMutex_);
  void publishLocked() BINDER_REQUIRES(sendMutex_);
  void publishPartLocked() BINDER_REQUIRES(sendMutex_);
  void ringDoorbellLocked() BINDER_REQUIRES(sendMutex_);
  void releaseRingBuffer();
  [[nodiscard]] binder_status_t trySendRunShared(const MessageHeader* headers, size_t count,
                                                 size_t* sent) BINDER_REQUIRES(sendMutex_);

  UniqueFd fd_;
  ucred peer_{};
  FutexLock sendMutex_;        // held for the whole of one message's send
  std::vector<uint8_t> owed_ BINDER_GUARDED_BY(sendMutex_);  // the rest of a run sent in part
  // Guarded by sendMutex_: since when the peer has kept this side's replies waiting, each
  // reply sent since having had to wait with no good part taken; 0 when the last went
  // without waiting. A peer that frees room for one small reply at a time thus runs out
  // of the reply timeout once, not per reply.
  int64_t repliesWaitingSinceNs_ BINDER_GUARDED_BY(sendMutex_) = 0;
  // Receive side, owned by the receiving thread: bytes [inStart_, inEnd_) of in_ are
  // read but not yet consumed.
  std::vector<uint8_t> in_;
  size_t inStart_ = 0;
  size_t inEnd_ = 0;
  size_t consumed_ = 0;  // size of the message handed out by the last receive
  int64_t receiveDeadlineNs_ = 0;  // of the receive under way, 0 for none
  uint32_t lateReplies_ = 0;
  // Descriptors of the one message they arrived with, and where that read ended, as an
  // offset from inStart_: the message that holds the byte before it owns them.
  std::vector<UniqueFd> pendingFds_;
  size_t fdsMark_ = 0;
  // A message with descriptors whose header was looked at before anything was taken.
  bool fdMessage_ = false;
  MessageHeader fdHeader_;
  GrowingCharge receiving_;  // owned by the receiving thread
  std::string overBudget_;   // likewise
  std::shared_ptr<void> admission_;
  std::shared_ptr<void> charge_;
  std::atomic<bool> cut_{false};
  std::deque<Queued> queue_ BINDER_GUARDED_BY(sendMutex_);
  size_t queuedBytes_ BINDER_GUARDED_BY(sendMutex_) = 0;
  std::atomic<int64_t> queuedSinceNs_{0};
  std::atomic<bool> queueOnSocket_{false};
  std::atomic<bool> queueWatched_{false};
  std::unique_ptr<SharedPath> shared_;  // null on the socket path
};

}  // namespace binder_host::internal
