// A whole session driven by a peer that may write anything: a live server (one that calls
// its listeners back during the call) serves one end of a socketpair, and this fuzzer
// writes the input's chunks on the other, reading whatever the server answers. Hellos,
// transactions with any objects and descriptors, releases, replies to calls never made
// and nested calls made while the server's callback waits for its reply all come from the
// input. Afterwards the server must have ended the session (the fuzzer closes its side
// once the input is written), within a bounded time, and every descriptor, parcel,
// binder, reference and session of it must be gone.
//
// Input: the chunks of TransportInput.h. The seeds are streams recorded from real clients
// of the runtime (fuzz/TransportSeeds.cpp) and hand-forged messages.
#include <android/binder_host.h>
#include <android/binder_ibinder.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CallingBackServer.h"
#include "FuzzSupport.h"
#include "TransportInput.h"

namespace {

using cfgsvr_fuzz::fail;

constexpr char kTarget[] = "transport session fuzzer";
// A session that has not ended this long after its input was written has hung.
constexpr auto kSessionBound = std::chrono::seconds(10);

AIBinder* server() {
  static AIBinder* root =
      ndk::SharedRefBase::make<cfgsvr_fuzz::CallingBackServer>()->asBinder().release();
  return root;
}

// Plays the peer of one session: writes the chunks while reading the answers, then
// closes its end; returns once the server has closed its end.
void runSession(const std::vector<cfgsvr_fuzz::Chunk>& chunks) {
  AIBinder* root = server();
  const int memfd = cfgsvr_fuzz::fuzzObjects().memfd;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    fail(kTarget, "no socketpair");
  if (ABinderHost_serveConnection(pair[1], root) != STATUS_OK) fail(kTarget, "not served");
  const int peer = pair[0];
  const auto deadline = std::chrono::steady_clock::now() + kSessionBound;
  size_t next = 0;
  size_t offset = 0;
  bool writing = true;
  while (true) {
    if (writing && next == chunks.size()) {
      ::shutdown(peer, SHUT_WR);  // the input is all written: the server sees its end
      writing = false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail(kTarget, "the session neither ended nor answered in time");
    pollfd p{peer, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      fail(kTarget, "poll failed");
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !cfgsvr_fuzz::drain(peer)) break;
    if (writing && (p.revents & POLLOUT) != 0) {
      const cfgsvr_fuzz::Chunk& c = chunks[next];
      const ssize_t n = cfgsvr_fuzz::sendChunk(peer, c, memfd, offset);
      if (n < 0 && errno != EAGAIN) {
        writing = false;  // the server closed its end: what is left cannot arrive
      } else if (n >= 0) {
        offset += static_cast<size_t>(n);
        if (offset >= c.size) {
          ++next;
          offset = 0;
        }
      }
    }
  }
  ::close(peer);
}

// What the runtime makes once for good (the empty reply of a failed call, say) is made
// before the first input's leak check.
bool warmUp() {
  cfgsvr_fuzz::WireWriter w;
  w.hello(1, 0xEE).message(cfgsvr_fuzz::WireWriter::kTransaction, 0x7F0000FF, 1);
  std::vector<uint8_t> input;
  cfgsvr_fuzz::appendChunk(&input, 0, w.bytes().data(), w.bytes().size());
  runSession(cfgsvr_fuzz::parseChunks(input.data(), input.size()));
  const auto settled = std::chrono::steady_clock::now() + kSessionBound;
  // Only this fuzzer's own reference on the server is left once the session is gone.
  while ((ABinderHost_liveSessionCount() != 0 || AIBinder_debugGetRefCount(server()) != 1) &&
         std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its thread ends
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool warm = warmUp();
  (void)warm;
  AIBinder* root = server();
  const std::vector<cfgsvr_fuzz::Chunk> chunks = cfgsvr_fuzz::parseChunks(data, size);
  const cfgsvr_fuzz::LeakCheck check;
  const int32_t rootRefs = AIBinder_debugGetRefCount(root);
  if (ABinderHost_liveSessionCount() != 0) fail(kTarget, "a session from before the input");
  runSession(chunks);
  // The server's threads let go of the session after it ended: wait for them, bounded.
  const auto settled = std::chrono::steady_clock::now() + kSessionBound;
  while (!(check.unchanged() && ABinderHost_liveSessionCount() == 0 &&
           AIBinder_debugGetRefCount(root) == rootRefs)) {
    if (std::chrono::steady_clock::now() > settled) {
      if (ABinderHost_liveSessionCount() != 0) fail(kTarget, "the session outlived its peer");
      if (AIBinder_debugGetRefCount(root) != rootRefs) {
        fail(kTarget, "a reference on the server outlived the session");
      }
      check.verify(kTarget);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}
