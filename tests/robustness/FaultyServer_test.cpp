// A client against a server that breaks the rules: a socket in the service directory that
// answers the hello with no root. The client must get no binder, and keep no session and
// no descriptor for it, however often it asks.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Children.h"
#include "PeerProcess.h"
#include "RawPeer.h"
#include "ServiceDirectory.h"

namespace cfgsvr_robustness_test {
namespace {

using cfgsvr_transport_test::eventually;
using cfgsvr_transport_test::RawBytes;
using cfgsvr_transport_test::RawHeader;

struct HelloAnswer {
  const char* why;
  bool nullRoot;  // a null binder object where the root should be; else no object at all
};

constexpr HelloAnswer kAnswers[] = {
    {"an answer with no root object", false},
    {"an answer whose root is a null binder", true},
};

// Listens at the socket of instance and answers every hello with answer, keeping every
// connection open.
class FaultyServer {
 public:
  FaultyServer(const std::string& instance, HelloAnswer answer) : answer_(answer) {
    const std::string path = cfgsvr_transport_test::socketFileOf(
        cfgsvr_transport_test::serviceDirectory(), instance);
    listener_ = cfgsvr_transport_test::listenAt(path, 16);
    ok_ = listener_ >= 0;
    path_ = path;
    thread_ = std::thread([this] { run(); });
  }
  ~FaultyServer() {
    stop_ = true;
    thread_.join();
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.push_back(fd);
      uint8_t hello[40 + 44];
      size_t got = 0;
      while (got < sizeof(hello)) {
        pollfd r{fd, POLLIN, 0};
        if (::poll(&r, 1, 2000) != 1) break;
        const ssize_t n = ::recv(fd, hello + got, sizeof(hello) - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      RawHeader h;
      h.kind = cfgsvr_transport_test::kRawHelloReply;
      h.dataSize = answer_.nullRoot ? 32 : 24;
      h.objectCount = answer_.nullRoot ? 1 : 0;
      h.tableSize = answer_.nullRoot ? 8 : 0;
      RawBytes b;
      b.header(h).u32(0);                                    // STATUS_OK
      b.u32(0xFA017).u32(1).u32(2).u32(3);                   // a token
      b.u32(64);                                             // connections it takes
      if (answer_.nullRoot) b.u32(2).u32(0).u32(24).u32(2);  // a null binder at 24
      ::send(fd, b.bytes().data(), b.bytes().size(), MSG_NOSIGNAL);
    }
  }

  const HelloAnswer answer_;
  int listener_ = -1;
  bool ok_ = false;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::vector<int> connections_;  // used by the thread only, then by the destructor
  std::thread thread_;
};

TEST(AClientOfAFaultyServer, KeepsNoSessionOrDescriptorForAHelloAnswerWithoutARoot) {
  for (const HelloAnswer& answer : kAnswers) {
    SCOPED_TRACE(answer.why);
    const std::string name = cfgsvr_transport_test::uniqueInstance();
    const int before = descriptorsOf(::getpid());
    // Sessions of other tests in this process may stay: their peers died unseen.
    const size_t sessions = ABinderHost_liveSessionCount();
    {
      FaultyServer server(name, answer);
      ASSERT_TRUE(server.ok());
      for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(AServiceManager_checkService(name.c_str()), nullptr);
      }
      EXPECT_TRUE(eventually([&] { return ABinderHost_liveSessionCount() == sessions; }))
          << ABinderHost_liveSessionCount() << " sessions, " << sessions << " before";
    }
    EXPECT_TRUE(eventually([&] { return descriptorsOf(::getpid()) == before; }))
        << descriptorsOf(::getpid()) << " descriptors, " << before << " before";
  }
}

}  // namespace
}  // namespace cfgsvr_robustness_test
