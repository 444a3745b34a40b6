// One Unix stream socket between two processes, and the framing of messages on it. Any
// thread may send (one at a time, under the send lock); only the one thread that holds
// the connection for a call, or serves it, receives.
#pragma once

#include <android/binder_status.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "objects/Binder.h"
#include "base/UniqueFd.h"
#include "wire/Wire.h"

namespace binder_host::internal {

// The address of a socket file. A path too long for sun_path is reached through the
// directory's descriptor (/proc/self/fd/N/name), which *directory holds open until the
// caller has bound or connected.
binder_status_t socketAddress(const std::string& path, sockaddr_un* address, UniqueFd* directory);

struct ReceivedMessage {
  MessageHeader header;
  const uint8_t* data = nullptr;   // header.dataSize bytes, valid until the next receive
  const uint8_t* table = nullptr;  // header.tableSize bytes, likewise
  std::vector<UniqueFd> fds;       // the message's descriptors, in table order
};

class Connection {
 public:
  explicit Connection(UniqueFd fd);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_.get(); }
  // The peer's credentials, read once when the connection was made.
  const ucred& peer() const { return peer_; }

  // Sends header, data, table and descriptors in one sendmsg, and more only when the
  // socket takes part of it. STATUS_DEAD_OBJECT once the peer has gone.
  binder_status_t send(MessageHeader header, const uint8_t* data, const uint8_t* table,
                       const int* fds);
  // Reads the next whole message, refusing it before allocating anything when its
  // header is not one a writer produces. STATUS_DEAD_OBJECT when the peer closed.
  binder_status_t receive(ReceivedMessage* message);

  // Wakes a thread blocked in receive (which then gets STATUS_DEAD_OBJECT) and makes
  // later sends fail; the descriptor is closed with the connection.
  void shutdown();

  // References to the peer's own objects that a sent message named: kept until the peer
  // answers on this connection, by which time it has read them, so that a release sent
  // on another connection cannot overtake them. Used by the thread holding the
  // connection.
  void pin(std::vector<StrongRef>* references) {
    for (StrongRef& r : *references) pinned_.push_back(std::move(r));
    references->clear();
  }
  void unpin() { pinned_.clear(); }

  // Bytes of a message that has begun to arrive but is not complete.
  bool midMessage() const { return inEnd_ > inStart_; }

 private:
  binder_status_t readMore(size_t need);

  UniqueFd fd_;
  ucred peer_{};
  std::mutex sendMutex_;  // held for the whole of one message's send
  // Receive side, owned by the receiving thread: bytes [inStart_, inEnd_) of in_ are
  // read but not yet consumed; pendingFds_ arrived with them, oldest first.
  std::vector<uint8_t> in_;
  size_t inStart_ = 0;
  size_t inEnd_ = 0;
  size_t consumed_ = 0;  // size of the message handed out by the last receive
  std::vector<UniqueFd> pendingFds_;
  std::vector<StrongRef> pinned_;
};

}  // namespace binder_host::internal
