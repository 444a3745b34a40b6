// Faults and leaks across processes: many calls that carry descriptors, connections that
// come and go, clients killed in the middle of their calls, a server killed under waiting
// calls, peers that say nothing or half a message, peers that never let go, and a
// connection from another user. The server must keep serving, and nothing of a peer that
// has gone may stay behind in it.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "QuietListener.h"
#include "RawPeer.h"
#include "RobustnessFixture.h"

namespace cfgsvr_robustness_test {
namespace {

using cfgsvr_transport_test::QuietListener;
using cfgsvr_transport_test::RawBytes;
using cfgsvr_transport_test::RawHeader;
using cfgsvr_transport_test::RawPeer;
using cfgsvr_transport_test::serviceDirectory;
using NativeHandle = aidl::android::hardware::common::NativeHandle;

NativeHandle memoryHandle(int fds) {
  NativeHandle h;
  for (int i = 0; i < fds; ++i) h.fds.emplace_back(::memfd_create("robustness", MFD_CLOEXEC));
  h.ints = {fds};
  return h;
}

// Takes every callback and lets go of what it received, descriptors included.
class DroppingListener : public QuietListener {
 public:
  std::atomic<int> calls{0};

 protected:
  void called() override { ++calls; }
};

// Requests carry descriptors to the server; every 50th call the server calls back with
// records full of descriptors of its own (preLaunch(1)).
TEST_F(ARobustServer, KeepsBothDescriptorCountsAcrossManyCallsThatCarryDescriptors) {
  const int calls = stressCount(100000, 2000);
  auto listener = ndk::SharedRefBase::make<DroppingListener>();
  ASSERT_TRUE(proxy_->registerListener(listener, 0).isOk());
  cfgsvr::VxFDRequest request;
  request.handle = memoryHandle(2);
  std::vector<cfgsvr::WaterMarkFileDescriptor> marks(2);
  marks[0].handle = memoryHandle(1);
  marks[1].handle = memoryHandle(3);
  const NativeHandle handle = memoryHandle(1);
  int32_t result = 0;
  ASSERT_TRUE(proxy_->ProcessFDRequest(request, &result).isOk());  // the session is up
  const int ours = descriptorsOf(::getpid());
  const int theirs = serverDescriptors();
  int wrong = 0;
  for (int i = 0; i < calls; ++i) {
    if (i % 50 == 49) {
      wrong += !proxy_->preLaunch(1).isOk();
    } else if (i % 2 == 0) {
      request.value1 = i;
      wrong += !proxy_->ProcessFDRequest(request, &result).isOk() || result != 101;
    } else {
      wrong += !proxy_->sendFileDescriptor("a", marks, "b", handle, &result).isOk() || result != 2;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(listener->calls.load(), calls);  // a report of every call, and the callbacks
  EXPECT_EQ(descriptorsOf(::getpid()), ours);
  EXPECT_TRUE(eventually([&] { return serverDescriptors() == theirs; }))
      << serverDescriptors() << " descriptors in the server, " << theirs << " before";
}

TEST_F(ARobustServer, StaysFlatInMemoryAndDescriptorsAcrossConnectionsThatComeAndGo) {
  const int connections = stressCount(10000, 300);
  disconnect();  // each connection below is a session of its own, made and ended
  ASSERT_TRUE(eventually([&] { return onlyEarlierSessions(); }));
  auto connectAndGo = [&](int count) {
    int failed = 0;
    for (int i = 0; i < count; ++i) {
      ndk::SpAIBinder binder(AServiceManager_checkService(name_.c_str()));
      failed += binder.get() == nullptr || AIBinder_ping(binder.get()) != STATUS_OK;
    }
    return failed;
  };
  // The first tenth warms the server's allocator and thread stacks.
  EXPECT_EQ(connectAndGo(connections / 10), 0);
  ASSERT_TRUE(eventually([&] { return onlyEarlierSessions(); }));
  const int descriptors = serverDescriptors();
  const long resident = residentKiB(server_.pid());
  EXPECT_EQ(connectAndGo(connections - connections / 10), 0);
  // At most as many as then: the last warm-up connection may still have been closing.
  EXPECT_TRUE(eventually([&] { return serverDescriptors() <= descriptors; }))
      << serverDescriptors() << " descriptors in the server, " << descriptors << " before";
  EXPECT_TRUE(eventually([&] { return onlyEarlierSessions(); }));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers keep freed memory in quarantine and shadow: resident memory says
  // nothing there.
  (void)resident;
#else
  const long grown = residentKiB(server_.pid()) - resident;
  EXPECT_LT(grown, 4096) << "the server grew by " << grown << " KiB";
#endif
  connect();
  EXPECT_TRUE(stillServes());
}

TEST_F(ARobustServer, ForgetsClientsKilledAtRandomPointsOfTheirCalls) {
  const int clients = stressCount(32, 4);
  constexpr int kCalls = 1000;
  const int32_t binders = serverBinders();
  const int descriptors = serverDescriptors();
  ASSERT_EQ(serverListeners(), 0);
  std::mt19937 random(20261224);  // the same points on every run
  std::vector<Child> children(static_cast<size_t>(clients));
  for (Child& child : children) {
    const int killAt = std::uniform_int_distribution<int>(0, kCalls - 1)(random);
    ASSERT_TRUE(child.start(CFGSVR_ROBUSTNESS_PEER,
                            {"calls", name_, std::to_string(kCalls), std::to_string(killAt)}));
  }
  int served = 0;
  for (Child& child : children) {
    while (::waitpid(child.pid(), nullptr, WNOHANG | WNOWAIT) == 0 && served < 100000) {
      served += stillServes();  // everyone else is served all the while
    }
    const int exit = child.wait();
    // Killed where it stood; or, when the killing thread came too late, done with every
    // call right.
    EXPECT_TRUE(exit == 128 + SIGKILL || exit == 0) << "client exit " << exit;
  }
  EXPECT_TRUE(stillServes());
  EXPECT_TRUE(eventually([&] { return serverListeners() == 0; }))
      << serverListeners() << " listeners left";
  EXPECT_TRUE(eventually([&] { return serverBinders() == binders; }))
      << serverBinders() << " binders in the server, " << binders << " before";
  EXPECT_TRUE(eventually([&] { return serverDescriptors() == descriptors; }))
      << serverDescriptors() << " descriptors in the server, " << descriptors << " before";
}

struct DeathCount {
  std::atomic<int> died{0};
  std::atomic<int> unlinked{0};
};

TEST_F(ARobustServer, EndsEveryWaitingCallOfEveryClientWithDeadObjectWhenItDies) {
  constexpr int kClients = 3;
  constexpr int kThreads = 4;
  std::vector<Child> clients(kClients);
  for (Child& c : clients) {
    ASSERT_TRUE(c.start(CFGSVR_ROBUSTNESS_PEER, {"waitdeath", name_, std::to_string(kThreads)}));
  }
  DeathCount count;
  AIBinder_DeathRecipient* recipient =
      AIBinder_DeathRecipient_new([](void* cookie) { ++static_cast<DeathCount*>(cookie)->died; });
  AIBinder_DeathRecipient_setOnUnlinked(
      recipient, [](void* cookie) { ++static_cast<DeathCount*>(cookie)->unlinked; });
  ASSERT_EQ(AIBinder_linkToDeath(binder_.get(), recipient, &count), STATUS_OK);
  std::atomic<int> dead{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      int32_t result = 0;
      if (proxy_->sendCommand(-1, 60000, 0, &result).getStatus() == STATUS_DEAD_OBJECT) ++dead;
    });
  }
  for (Child& c : clients) EXPECT_EQ(c.readLine(), "calling");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every call has arrived
  server_.kill();
  for (auto& c : callers) c.join();
  EXPECT_EQ(dead.load(), kThreads);
  for (Child& c : clients) {
    EXPECT_EQ(c.wait(), 0) << c.readLine(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(eventually([&] { return count.unlinked.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count.died.load(), 1);
  AIBinder_DeathRecipient_delete(recipient);
}

TEST_F(ARobustServer, SpendsOneConnectionOnAPeerThatSaysNothingOrHalfAMessage) {
  const int peers = stressCount(200, 20);
  const int descriptors = settledServerDescriptors();
  {
    std::vector<std::unique_ptr<RawPeer>> silent;
    std::vector<std::unique_ptr<RawPeer>> halfway;
    for (int i = 0; i < peers; ++i) {
      silent.push_back(std::make_unique<RawPeer>(serviceDirectory(), name_));
      ASSERT_TRUE(silent.back()->connected());
      halfway.push_back(std::make_unique<RawPeer>(serviceDirectory(), name_));
      RawPeer& half = *halfway.back();
      ASSERT_TRUE(half.connected());
      if (i % 2 == 0) {
        RawBytes b;
        b.u32(0x31484d42).u32(1);  // 8 of a hello's 40 header bytes
        ASSERT_TRUE(half.send(b));
      } else {
        const uint64_t root = half.hello();
        ASSERT_NE(root, 0u);
        RawHeader h;
        h.handle = root;
        h.dataSize = 64;
        RawBytes b;
        b.header(h).u32(1);  // 4 of the 64 bytes of a call
        ASSERT_TRUE(half.send(b));
      }
      ASSERT_TRUE(stillServes());
    }
    // Exactly one descriptor each.
    EXPECT_TRUE(eventually([&] { return serverDescriptors() == descriptors + 2 * peers; }))
        << serverDescriptors() << " descriptors for " << 2 * peers << " peers, " << descriptors
        << " before";
    EXPECT_TRUE(stillServes());
  }
  EXPECT_TRUE(eventually([&] { return serverDescriptors() == descriptors; }))
      << serverDescriptors() << " descriptors in the server, " << descriptors << " before";
  EXPECT_TRUE(stillServes());
}

TEST_F(ARobustServer, FreesWhatAPeerThatNeverLetsGoHeldWhenItsSessionCloses) {
  const int listeners = stressCount(1000, 50);
  const int32_t binders = serverBinders();
  const int descriptors = serverDescriptors();
  Child holder;
  ASSERT_TRUE(holder.start(CFGSVR_ROBUSTNESS_PEER, {"hold", name_, std::to_string(listeners)}));
  ASSERT_EQ(holder.readLine(), "held");
  EXPECT_EQ(serverListeners(), listeners);
  EXPECT_EQ(serverBinders(), binders + listeners);  // one remote binder each, no more
  holder.kill();
  EXPECT_TRUE(eventually([&] { return serverListeners() == 0; }))
      << serverListeners() << " listeners left";
  EXPECT_TRUE(eventually([&] { return serverBinders() == binders; }))
      << serverBinders() << " binders in the server, " << binders << " before";
  EXPECT_TRUE(eventually([&] { return serverDescriptors() == descriptors; }));
}

// One-way calls, each handing the server thousands of fresh binders of the peer, from a
// peer that reads nothing: every one the server lets go of owes the peer a release.
// These used to pile up in the server without bound, waiting for a reply that one-way
// calls never get.
TEST_F(ARobustServer, BoundsWhatItOwesAPeerThatMakesOneWayCallsAndReadsNothing) {
  constexpr uint32_t kBinders = 5000;
  const int messages = stressCount(400, 200);
  const int descriptors = settledServerDescriptors();
  const long resident = residentKiB(server_.pid());
  int sent = 0;
  {
    RawPeer peer(serviceDirectory(), name_);
    const uint64_t root = peer.hello();
    ASSERT_NE(root, 0u);
    for (int m = 0; m < messages; ++m) {
      RawHeader h;
      h.handle = root;
      h.code = 0x7f000001;  // ping: the binders are taken in before anything reads them
      h.flags = 1;          // one-way
      h.dataSize = 8 * kBinders;
      h.objectCount = kBinders;
      h.tableSize = 24 * kBinders;
      RawBytes b;
      b.header(h);
      for (uint32_t i = 0; i < kBinders; ++i) b.u32(1).u32(0);
      for (uint32_t i = 0; i < kBinders; ++i) {
        b.u32(8 * i).u32(1).u32(0).u32(0).u64(uint64_t{1} << 32 | (uint64_t(m) * kBinders + i));
      }
      // The server may stop reading a peer that does not read: then this peer stops too.
      if (!peer.sendWithin(b, 2000)) break;
      ++sent;
    }
    EXPECT_TRUE(stillServes());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const long grown = residentKiB(server_.pid()) - resident;
    EXPECT_LT(grown, 16 * 1024) << "the server grew by " << grown << " KiB for " << sent
                                << " messages";
#else
    (void)resident;
#endif
  }
  EXPECT_TRUE(stillServes());
  EXPECT_TRUE(eventually([&] { return serverDescriptors() == descriptors; }))
      << serverDescriptors() << " descriptors in the server, " << descriptors << " before";
}

TEST_F(ARobustServer, IsReachedByNoProcessOfAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run a child as another user (uid 65534)";
  }
  const std::string path = cfgsvr_transport_test::socketFileOf(serviceDirectory(), name_);
  ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path));
  const sockaddr_un address = cfgsvr_transport_test::socketAddressOf(path);
  // Its verdict, as exit codes: 0 refused with EACCES, 1 connected, 2 refused otherwise.
  const char* const verdicts[] = {"exit 0", "exit 1", "exit 2"};
  // The child drops to nobody and connects to the service's socket itself: the
  // directory's 0700 and the socket's 0600 refuse it. (As root, the other tests show, the
  // socket answers.) It runs nothing from the checkout, so the test holds wherever the
  // checkout is, in a folder that nobody may enter too. Only system calls after fork, as
  // the parent has threads; the child leaves through the system's shell, so that a checker
  // the test runs under (valgrind) does not take the end of a copy of this process, with
  // its descriptors and heap, for a leak of the test's.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir("/") != 0) ::_exit(5);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) ::_exit(4);
    const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const char* verdict = verdicts[r == 0 ? 1 : errno == EACCES ? 0 : 2];
    ::execl("/bin/sh", "sh", "-c", verdict, static_cast<char*>(nullptr));
    ::_exit(6);
  }
  int status = 0;
  ASSERT_TRUE(eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: it connected; 2: refused for another reason; 3: no setuid; 4: no socket; "
         "5: no chdir; 6: no shell";
  EXPECT_TRUE(stillServes());
}

}  // namespace
}  // namespace cfgsvr_robustness_test
