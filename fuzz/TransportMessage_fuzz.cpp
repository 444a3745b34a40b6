// Any bytes and descriptors that a peer can write on a connection, through the receive
// path of the transport: framing and buffering (Connection::receive), the header and the
// object table (decodeObjectTable), and the parcel made of what they accepted, read to
// the end. Every message either becomes a parcel or ends the connection with a status;
// afterwards no descriptor, parcel or binder of the input is left.
//
// Input: the chunks of TransportInput.h, written to one end of a socketpair by a thread
// of this fuzzer while the other end is received from as a session would.
#include <android/binder_host.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "wire/Connection.h"
#include "parcels/Parcel.h"
#include "OpenDescriptors.h"
#include "TransportInput.h"
#include "wire/Wire.h"

namespace {

using namespace binder_host::internal;

constexpr char kTarget[] = "transport message fuzzer";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", kTarget, what);
  std::abort();
}

int openFdCount() {
  const int count = cfgsvr_fuzz::openDescriptorCount();
  if (count < 0) fail("cannot list /proc/self/fd");
  return count;
}

struct Fixture {
  int memfd = ::memfd_create("transport-fuzz", MFD_CLOEXEC);  // what the chunks attach
  // Stands for every binder a table names: the receive path of a session imports or
  // finds one there, which the session fuzzer covers.
  AIBinder* binder = AIBinder_new(AIBinder_Class_define(
                                      "vendor.tarvic.hardware.camera.cfgsvr.fuzz.IWire",
                                      [](void* a) { return a; }, [](void*) {},
                                      [](AIBinder*, transaction_code_t, const AParcel*,
                                         AParcel*) -> binder_status_t { return STATUS_OK; }),
                                  nullptr);
};

const Fixture& fixture() {
  static const Fixture* f = [] {
    auto* made = new Fixture();
    if (made->memfd < 0 || made->binder == nullptr) fail("no memfd or binder");
    return made;
  }();
  return *f;
}

// What a session does with a message before the runtime sees it: the table against the
// data, then a parcel owning the message's descriptors; read here object by object.
void consume(ReceivedMessage* message) {
  std::vector<WireObject> wire;
  if (decodeObjectTable(message->header, message->data, message->table, &wire) != STATUS_OK) {
    return;  // the session ends; the descriptors close with the message
  }
  if (message->fds.size() != message->header.fdCount) fail("descriptors do not match the header");
  std::vector<ParcelObject> objects;
  size_t nextFd = 0;
  for (const WireObject& w : wire) {
    if (w.offset + kObjectSize > message->header.dataSize) fail("an object past the data");
    ParcelObject o;
    o.offset = w.offset;
    o.kind = static_cast<ObjectKind>(w.kind);
    if (o.kind == ObjectKind::kBinder) o.binder = StrongRef::share(fixture().binder);
    if (o.kind == ObjectKind::kFileDescriptor) {
      if (nextFd >= message->fds.size()) fail("more descriptor objects than descriptors");
      o.fd = std::move(message->fds[nextFd++]);
    }
    objects.push_back(std::move(o));
  }
  if (nextFd != message->fds.size()) fail("a descriptor that no object names");
  AParcel* parcel = AParcel_create();
  if (parcel->adoptReceived(message->data, message->header.dataSize, &objects) != STATUS_OK) {
    fail("a checked message did not become a parcel");
  }
  for (const WireObject& w : wire) {
    AParcel_setDataPosition(parcel, static_cast<int32_t>(w.offset));
    if (w.kind == static_cast<uint32_t>(ObjectKind::kBinder) ||
        w.kind == static_cast<uint32_t>(ObjectKind::kNullBinder)) {
      AIBinder* b = nullptr;
      if (AParcel_readStrongBinder(parcel, &b) != STATUS_OK) fail("a table binder did not read");
      if (b != nullptr) AIBinder_decStrong(b);
    } else {
      int fd = -2;
      if (AParcel_readParcelFileDescriptor(parcel, &fd) != STATUS_OK) {
        fail("a table descriptor did not read");
      }
      if (fd >= 0) ::close(fd);
    }
  }
  AParcel_delete(parcel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fixture& f = fixture();
  const std::vector<cfgsvr_fuzz::Chunk> chunks = cfgsvr_fuzz::parseChunks(data, size);
  const int fdsBefore = openFdCount();
  const size_t parcelsBefore = ABinderHost_liveParcelCount();
  const int32_t refsBefore = AIBinder_debugGetRefCount(f.binder);
  {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail("no socketpair");
    UniqueFd writer(pair[0]);
    Connection connection{UniqueFd(pair[1])};
    // The peer writes while this thread reads; once the reader stops, its end closes and
    // the writer's next send fails.
    auto write = [&] {
      for (const cfgsvr_fuzz::Chunk& c : chunks) {
        size_t sent = 0;
        while (sent < c.size || (sent == 0 && c.size == 0)) {
          const ssize_t n = cfgsvr_fuzz::sendChunk(writer.get(), c, f.memfd, sent);
          if (n < 0 && errno == EAGAIN) {
            pollfd p{writer.get(), POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return;
            continue;
          }
          if (n < 0) return;
          if (c.size == 0) break;
          sent += static_cast<size_t>(n);
        }
      }
    };
    std::thread peer([&] {
      write();
      ::shutdown(writer.get(), SHUT_WR);  // on every path, or the reader would wait for ever
    });
    ReceivedMessage message;
    while (connection.receive(&message) == STATUS_OK) {
      if (message.header.bodySize() > kMaxMessageData + kMaxMessageTable) fail("an oversized body");
      consume(&message);
    }
    message.fds.clear();
    connection.shutdown();
    peer.join();
  }
  if (openFdCount() != fdsBefore) fail("the number of open descriptors changed");
  if (ABinderHost_liveParcelCount() != parcelsBefore) fail("a parcel outlived the input");
  if (AIBinder_debugGetRefCount(f.binder) != refsBefore) fail("a binder reference was leaked");
  return 0;
}
