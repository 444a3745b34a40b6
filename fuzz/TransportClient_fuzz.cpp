// A client of the runtime against a server that may write anything: a fake server in this
// fuzzer listens in a private service directory, reads the client's hello and writes the
// input's chunks (TransportInput.h) as its answer to everything, then closes. The client
// looks the service up and runs its script (ClientScript.h): its calls get replies,
// nested calls into its listener, releases, or garbage. Every call must end, and once the
// server has gone nothing of the session may be left in the client: descriptors, parcels,
// binders, references, sessions.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ClientScript.h"
#include "FuzzSupport.h"
#include "TransportInput.h"

namespace {

using cfgsvr_fuzz::fail;

constexpr char kTarget[] = "transport client fuzzer";
constexpr char kInstance[] = "fuzzed";
constexpr int kBoundMs = 10000;

// The private directory, set before the runtime first reads it, and the listening socket.
int listener() {
  static const int fd = [] {
    char dir[] = "/tmp/cfgsvr-client-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr) fail(kTarget, "no directory");
    ::setenv("BINDER_SERVICE_DIR", dir, 1);
    const std::string path = std::string(dir) + "/" + kInstance;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(s, 8) != 0) {
      fail(kTarget, "no listening socket");
    }
    return s;
  }();
  return fd;
}

// The fake server: every connection the client dials gets the whole input, then the end
// of the stream; it stays open, read, until the client is done.
void serve(const std::vector<cfgsvr_fuzz::Chunk>& chunks, const std::atomic<bool>& done) {
  const int memfd = cfgsvr_fuzz::fuzzObjects().memfd;
  struct Peer {
    int fd;
    size_t next = 0;
    size_t offset = 0;
    bool writing = true;
    bool open = true;
  };
  std::vector<Peer> peers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!done.load()) {
    if (std::chrono::steady_clock::now() > deadline) fail(kTarget, "the client hung");
    std::vector<pollfd> polls{{listener(), POLLIN, 0}};
    for (const Peer& p : peers) {
      polls.push_back(
          {p.open ? p.fd : -1, static_cast<short>(POLLIN | (p.writing ? POLLOUT : 0)), 0});
    }
    ::poll(polls.data(), polls.size(), 5);
    if ((polls[0].revents & POLLIN) != 0) {
      const int fd = ::accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) peers.push_back(Peer{fd});
    }
    for (size_t i = 0; i < peers.size() && i + 1 < polls.size(); ++i) {
      Peer& p = peers[i];
      const short events = polls[i + 1].revents;
      if (!p.open) continue;
      if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !cfgsvr_fuzz::drain(p.fd)) p.open = false;
      if (p.writing && p.next == chunks.size()) {
        ::shutdown(p.fd, SHUT_WR);  // all of the answer is written
        p.writing = false;
      }
      if (p.writing && (events & POLLOUT) != 0) {
        const cfgsvr_fuzz::Chunk& c = chunks[p.next];
        const ssize_t n = cfgsvr_fuzz::sendChunk(p.fd, c, memfd, p.offset);
        if (n < 0 && errno != EAGAIN) {
          p.writing = false;
        } else if (n >= 0) {
          p.offset += static_cast<size_t>(n);
          if (p.offset >= c.size) {
            ++p.next;
            p.offset = 0;
          }
        }
      }
    }
  }
  for (const Peer& p : peers) ::close(p.fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  listener();
  const std::vector<cfgsvr_fuzz::Chunk> chunks = cfgsvr_fuzz::parseChunks(data, size);
  const cfgsvr_fuzz::LeakCheck check;
  const size_t sessions = ABinderHost_liveSessionCount();
  std::atomic<bool> done{false};
  std::thread server([&] { serve(chunks, done); });
  {
    ndk::SpAIBinder root(AServiceManager_checkService(kInstance));
    if (root.get() != nullptr) cfgsvr_fuzz::runClientScript(root.get());
    done = true;
    server.join();  // the server has gone
    // A client with no call in flight sees its server's end at its next call.
    if (root.get() != nullptr) AIBinder_ping(root.get());
  }
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!(check.unchanged() && ABinderHost_liveSessionCount() == sessions)) {
    if (std::chrono::steady_clock::now() > settled) {
      if (ABinderHost_liveSessionCount() != sessions)
        fail(kTarget, "a session outlived its server");
      check.verify(kTarget);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}
