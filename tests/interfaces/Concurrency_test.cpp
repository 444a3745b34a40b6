// Calls that race: the first uses of a stub's binder, one proxy shared by many threads,
// the proxy's caches, and the first ref of an object. Run under ThreadSanitizer in CI.
#include <FakePeer.h>
#include <ForwardingBinder.h>
#include <InterfaceMocks.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cfgsvr_test {
namespace {

using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvr;
using ::testing::_;
using ::testing::NiceMock;

// Races one operation on one shared object from several threads, then checks the outcome on the
// test's own thread. onThreadsAtOnce holds the threads back until all of them exist, so that their
// calls overlap instead of running one after another. The threads write to a slot of their own or
// count mismatches in an atomic, and the assertions wait for the join. The tests of the proxy's
// caches also count the transactions the peer received, which shows how many callers missed the
// cache.
constexpr int kThreads = 8;
constexpr int kCallsPerThread = 200;
constexpr transaction_code_t kVersion = 16777215;
constexpr transaction_code_t kHash = 16777214;

// Runs body(thread index) on kThreads threads released together, and joins them.
template <typename Body>
void onThreadsAtOnce(Body body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is copied because the loop goes on changing it. The flag and the body are captured
    // by reference, which works only because the threads are joined before this function returns.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      body(i);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
}

TEST(ConcurrentCalls, CreateOneBinderObjectForAStubOnItsFirstUses) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  // Sized up front, so that each thread writes an element of its own and the vector needs no lock.
  std::vector<ndk::SpAIBinder> binders(kThreads);
  onThreadsAtOnce([&](int i) { binders[static_cast<size_t>(i)] = stub->asBinder(); });
  for (const ndk::SpAIBinder& b : binders) {
    ASSERT_NE(nullptr, b.get());
    EXPECT_EQ(binders.front().get(), b.get());
  }
}

TEST(ConcurrentCalls, ArriveIntactFromManyThreadsThroughOneProxy) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  // Gives each call its own number: a=3, b=45, c=7 makes 3000457. With b at most 199 and c fixed
  // at 7 the parts cannot overlap, so arguments or results swapped between threads show up.
  ON_CALL(*stub, sendCommand(_, _, _, _))
      .WillByDefault([](int32_t a, int32_t b, int32_t c, int32_t* result) {
        *result = a * 1000000 + b * 10 + c;
        return ndk::ScopedAStatus::ok();
      });
  std::shared_ptr<IVxCamCfgSvr> proxy = proxyThroughParcels<IVxCamCfgSvr>(stub);
  ASSERT_NE(nullptr, proxy);

  std::atomic<int> wrong{0};
  onThreadsAtOnce([&](int i) {
    for (int k = 0; k < kCallsPerThread; ++k) {
      int32_t result = -1;
      ndk::ScopedAStatus status = proxy->sendCommand(i, k, 7, &result);
      if (!status.isOk() || result != i * 1000000 + k * 10 + 7) ++wrong;
    }
  });
  EXPECT_EQ(0, wrong.load());
}

TEST(ConcurrentCalls, AskThePeerForTheHashOnceWhileTheOthersWaitForTheCache) {
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::okWithString(IVxCamCfgSvr::hash));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());
  ASSERT_NE(nullptr, proxy);

  std::atomic<int> wrong{0};
  onThreadsAtOnce([&](int) {
    std::string hash;
    if (!proxy->getInterfaceHash(&hash).isOk() || hash != IVxCamCfgSvr::hash) ++wrong;
  });
  EXPECT_EQ(0, wrong.load());
  // Eight calls but one transaction: a thread that finds no hash yet has to wait for the one
  // already asking.
  EXPECT_EQ(1, peer.transactions(kHash));
}

TEST(ConcurrentCalls, LeaveTheVersionCachedWhateverFirstCallersRacedToStoreIt) {
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::okWithInt32(3));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());
  ASSERT_NE(nullptr, proxy);

  std::atomic<int> wrong{0};
  onThreadsAtOnce([&](int) {
    int32_t version = 0;
    if (!proxy->getInterfaceVersion(&version).isOk() || version != 3) ++wrong;
  });
  EXPECT_EQ(0, wrong.load());
  const int asked = peer.transactions(kVersion);
  EXPECT_GE(asked, 1);
  // Each thread calls once, so at most eight can find the cache empty. Unlike the hash, the
  // version may be fetched by several of them.
  EXPECT_LE(asked, kThreads);

  int32_t version = 0;
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(asked, peer.transactions(kVersion)) << "a cached version sends no transaction";
}

// An object made with a plain new gets its one ownership at the first ref, wherever the
// threads that reach for it first are.
class Counted : public ndk::SharedRefBase {
 public:
  explicit Counted(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  // Not owned; the counter has to outlive the object.
  std::atomic<int>* destroyed_;
};

TEST(ConcurrentFirstRefs, ShareOneOwnership) {
  std::atomic<int> destroyed{0};
  Counted* object = new Counted(&destroyed);
  std::vector<std::shared_ptr<ndk::SharedRefBase>> owners(kThreads);
  onThreadsAtOnce([&](int i) { owners[static_cast<size_t>(i)] = object->ref(); });
  for (const auto& owner : owners) {
    ASSERT_EQ(object, owner.get());
    // A second ownership would split the eight references into two groups and delete the object
    // twice.
    EXPECT_EQ(kThreads, owner.use_count());
  }
  owners.clear();
  EXPECT_EQ(1, destroyed.load());
}

}  // namespace
}  // namespace cfgsvr_test
