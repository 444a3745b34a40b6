// A peer that writes anything into the shared memory of a connection, at any moment: its
// ring's bytes and indices, the flags and the reader's index in ours, wakes and bytes on
// the socket, all while this thread receives (and answers) as a session would. Every
// receive must give a message, or a status that ends the connection; nothing may fault,
// hang, leak a descriptor or a parcel.
//
// Input: a script of steps, each one byte of operation and its arguments, run by a writer
// thread standing for the other process. It writes the regions with relaxed atomic stores,
// as the other process's writes look to ThreadSanitizer: concurrent, never ordered.
#include <android/binder_host.h>
#include <android/binder_parcel.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "OpenDescriptors.h"
#include "parcels/Parcel.h"
#include "wire/Connection.h"
#include "wire/SharedRing.h"
#include "wire/Wire.h"

namespace {

using namespace binder_host::internal;

constexpr size_t kCapacity = kMinRingCapacity;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "transport ring fuzzer: %s\n", what);
  std::abort();
}

int openFdCount() {
  const int count = cfgsvr_fuzz::openDescriptorCount();
  if (count < 0) fail("cannot list /proc/self/fd");
  return count;
}

void scribble(uint8_t* to, const uint8_t* from, size_t length) {
  for (size_t i = 0; i < length; ++i) __atomic_store_n(to + i, from[i], __ATOMIC_RELAXED);
}

void storeWord(std::atomic<uint32_t>* word, uint32_t value) {
  word->store(value, std::memory_order_relaxed);
}

class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return v;
  }
  // Up to n bytes of the script, as they are.
  std::pair<const uint8_t*, size_t> bytes(size_t n) {
    const size_t take = std::min(n, size_ - std::min(at_, size_));
    const uint8_t* p = data_ + at_;
    at_ += take;
    return {p, take};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The peer's side: its own ring (which we read) and ours (whose reader index and flags it
// may write), and its end of the socket.
void runPeer(Script script, const SharedRegion& theirs, const SharedRegion& ours, int socket) {
  uint32_t tail = 0;  // where an honest writer would be
  MessageHeader wake;
  wake.kind = MessageKind::kWake;
  uint8_t wakeBytes[kHeaderSize];
  encodeHeader(wake, wakeBytes);
  while (!script.done()) {
    switch (script.byte() % 8) {
      case 0: {  // a whole message laid out as a writer lays it: header, then its body
        MessageHeader h;
        h.kind = static_cast<MessageKind>(3 + script.byte() % 6);
        h.dataSize = script.byte();
        h.code = script.word();
        h.handle = script.byte();
        uint8_t head[kHeaderSize];
        encodeHeader(h, head);
        std::vector<uint8_t> message(head, head + kHeaderSize);
        message.resize(kHeaderSize + h.dataSize);
        auto [body, length] = script.bytes(h.dataSize);
        if (length > 0) std::memcpy(message.data() + kHeaderSize, body, length);
        for (size_t i = 0; i < message.size(); ++i) {
          scribble(theirs.data() + ((tail + i) & (kCapacity - 1)), &message[i], 1);
        }
        tail += static_cast<uint32_t>(message.size());
        theirs.control()->tail.store(tail, std::memory_order_release);
        break;
      }
      case 1: {  // bytes anywhere in its ring
        const uint32_t at = script.word() & (kCapacity - 1);
        auto [p, n] = script.bytes(script.byte());
        scribble(theirs.data() + at, p, std::min<size_t>(n, kCapacity - at));
        break;
      }
      case 2:  // its tail: anything
        tail = script.word();
        storeWord(&theirs.control()->tail, tail);
        break;
      case 3:  // our ring's reader index: anything
        storeWord(&ours.control()->head, script.word());
        break;
      case 4:  // the flags, both rings
        storeWord(&theirs.control()->writerWaiting, script.byte());
        storeWord(&ours.control()->readerSleeping, script.byte());
        break;
      case 5:  // a wake on the socket
        ::send(socket, wakeBytes, kHeaderSize, MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
      case 6: {  // bytes on the socket
        auto [p, n] = script.bytes(script.byte());
        ::send(socket, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
      }
      case 7:  // reads what we wrote, as an honest reader would
        ours.control()->head.store(ours.control()->tail.load(std::memory_order_acquire),
                                   std::memory_order_release);
        futexWake(&ours.control()->head);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fdsBefore = openFdCount();
  const size_t parcelsBefore = ABinderHost_liveParcelCount();
  {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("no socketpair");
    UniqueFd peerEnd(pair[0]);
    Connection connection{UniqueFd(pair[1])};
    // Two mappings of each region, as two processes have.
    SharedRegion theirs, ours, theirsMapped, oursMapped;
    UniqueFd theirsFd, oursFd;
    if (SharedRegion::create(kCapacity, &theirs, &theirsFd) != STATUS_OK ||
        SharedRegion::create(kCapacity, &ours, &oursFd) != STATUS_OK ||
        SharedRegion::adopt(theirsFd.get(), kCapacity, &theirsMapped) != STATUS_OK ||
        SharedRegion::adopt(oursFd.get(), kCapacity, &oursMapped) != STATUS_OK) {
      fail("no regions");
    }
    theirsFd.reset();
    oursFd.reset();
    connection.attachShared(std::move(ours), std::move(theirsMapped));
    std::thread peer([&] {
      runPeer(Script(data, size), theirs, oursMapped, peerEnd.get());
      ::shutdown(peerEnd.get(), SHUT_WR);  // then the reader's next look ends the connection
    });
    ReceivedMessage message;
    while (connection.receive(&message) == STATUS_OK) {
      if (message.header.bodySize() > kMaxMessageData + kMaxMessageTable) fail("an oversized body");
      std::vector<WireObject> wire;
      if (decodeObjectTable(message.header, message.data, message.table, &wire) != STATUS_OK) {
        continue;
      }
      if (message.header.kind == MessageKind::kTransaction) {
        MessageHeader reply;
        reply.kind = MessageKind::kReply;
        const binder_status_t s = connection.send(reply, nullptr, nullptr, nullptr);
        if (s != STATUS_OK) break;
      }
    }
    message.fds.clear();
    connection.shutdown();
    peer.join();
  }
  if (openFdCount() != fdsBefore) fail("the number of open descriptors changed");
  if (ABinderHost_liveParcelCount() != parcelsBefore) fail("a parcel outlived the input");
  return 0;
}
