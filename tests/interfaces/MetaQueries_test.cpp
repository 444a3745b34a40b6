// The version and hash: answered by every stub from the interface's constants, and asked
// by a proxy until the peer has given a real answer, then cached.
#include <FakePeer.h>
#include <ForwardingBinder.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <gtest/gtest.h>

#include <string>

#include "Mocks.h"
#include "RawTransaction.h"

namespace cfgsvr_test {
namespace {

using cfgsvr::IVxCamCfgSvr;
using testing::NiceMock;

// The peers count their transactions by code, and the tests look the counts up under these two
// values, so they must equal the codes that the proxy sends.
constexpr transaction_code_t kVersion = 16777215;
constexpr transaction_code_t kHash = 16777214;
constexpr char kHashText[] = "0485c8cf602a438073fa94efb8cb3957893a258d";

TEST(AProxy, ReadsVersionThreeAndTheHashFromAStub) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  std::shared_ptr<IVxCamCfgSvr> proxy = proxyThroughParcels<IVxCamCfgSvr>(stub);
  ASSERT_NE(proxy, nullptr);
  // With equal pointers the calls would go straight into the mock, and neither the proxy's code
  // nor the stub's would be tested.
  ASSERT_NE(proxy.get(), stub.get());

  int32_t version = 0;
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 3);
  std::string hash;
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, kHashText);
}

TEST(AProxy, AsksForTheVersionOnceAndThenAnswersFromItsCache) {
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::okWithInt32(3));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());
  for (int call = 0; call < 2; ++call) {
    // Starting at 0 in each round shows that the cached answer is really written to the caller's
    // variable and not just left there by the first call.
    int32_t version = 0;
    ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
    EXPECT_EQ(version, 3);
  }
  EXPECT_EQ(peer.transactions(kVersion), 1);
}

// An unfilled cache holds -1, so storing a -1 from the peer leaves it looking unfilled. The call
// still succeeds and hands the -1 on, but the next one goes to the peer again: two calls, two
// transactions.
TEST(AProxy, AsksAgainWhenThePeerAnsweredVersionMinusOne) {
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::okWithInt32(-1));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());
  int32_t version = 0;
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, -1);
  EXPECT_EQ(peer.transactions(kVersion), 2);
}

TEST(AProxy, AsksForTheHashOnceAndThenAnswersFromItsCache) {
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::okWithString(kHashText));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());
  for (int call = 0; call < 2; ++call) {
    std::string hash;
    ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(hash, kHashText);
  }
  EXPECT_EQ(peer.transactions(kHash), 1);
}

// The hash cache works in the same way with the text "-1" as its mark for unfilled.
TEST(AProxy, AsksAgainWhenThePeerAnsweredTheHashMinusOne) {
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::okWithString("-1"));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());
  std::string hash;
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, "-1");
  EXPECT_EQ(peer.transactions(kHash), 2);
}

TEST(AProxy, CachesAnEmptyHash) {
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::okWithString(""));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());
  std::string hash = "previous";
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, "");
  // Without this reset, a second call that wrote nothing would pass unnoticed, because the first
  // answer would still be in the variable.
  hash = "previous";
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, "");
  EXPECT_EQ(peer.transactions(kHash), 1);
}

TEST(AProxy, DoesNotCacheWhatTheDefaultImplementationAnswered) {
  // The scope empties the default slot before setDefaultImpl fills it, and puts the earlier
  // default back at the end, also when an ASSERT leaves the test early.
  DefaultImplScope<IVxCamCfgSvr> scope;
  ASSERT_TRUE(
      IVxCamCfgSvr::setDefaultImpl(ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrDefault>()));
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::failWith(STATUS_UNKNOWN_TRANSACTION));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());

  for (int call = 0; call < 2; ++call) {
    // The default implementation answers 0, so a start of -5 tells its answer from an untouched
    // variable. As the answer is not cached, both rounds go to the peer first, which gives two
    // transactions for each code.
    int32_t version = -5;
    ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
    EXPECT_EQ(version, 0);
    std::string hash = "previous";
    ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(hash, "");
  }
  EXPECT_EQ(peer.transactions(kVersion), 2);
  EXPECT_EQ(peer.transactions(kHash), 2);
}

TEST(AProxy, LeavesTheCachesAloneWhenThePeerFails) {
  // No default is installed here: the scope just makes sure that the slot is empty. Otherwise the
  // unknown transaction would be answered by a default and the failure would never reach the
  // caller.
  DefaultImplScope<IVxCamCfgSvr> scope;
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::failWith(STATUS_UNKNOWN_TRANSACTION));
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peer.binder());

  int32_t version = 42;
  EXPECT_EQ(proxy->getInterfaceVersion(&version).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(version, 42);
  std::string hash = "previous";
  EXPECT_EQ(proxy->getInterfaceHash(&hash).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(hash, "previous");
  // The caches are fields of the proxy class, not of the interface. The cast is unchecked and
  // relies on fromBinder having made a proxy for the peer's binder.
  auto* bp = static_cast<cfgsvr::BpVxCamCfgSvr*>(proxy.get());
  EXPECT_EQ(bp->cachedVersion.load(), -1);
  EXPECT_EQ(bp->cachedHash, "-1");
}

// An implementation whose own answers differ from the interface's constants.
class LyingServer : public NiceMock<MockCfgSvr> {
 public:
  ScopedAStatus getInterfaceVersion(int32_t* result) override {
    // Both overrides raise the same counter, so a test that expects 0 rules out a call to either.
    // Their answers also differ from the constants, so a stub that passed them on would fail by
    // value too.
    ++asked;
    *result = 99;
    return ScopedAStatus::ok();
  }
  ScopedAStatus getInterfaceHash(std::string* result) override {
    ++asked;
    *result = "not the hash";
    return ScopedAStatus::ok();
  }
  std::atomic<int> asked{0};
};

TEST(AStub, AnswersTheVersionFromTheInterfaceWithoutAskingTheImplementation) {
  auto stub = ndk::SharedRefBase::make<LyingServer>();
  // A raw request leaves the proxy and its cache out of it and lets the test check the reply's
  // layout. No writer is given, since the request needs nothing after the interface header.
  RawReply raw = transactRaw(stub->asBinder(), kVersion);
  ASSERT_EQ(raw.status, STATUS_OK);
  // The reads follow the order of the reply: the status header moves the position to the version,
  // and after that integer nothing may be left over.
  ASSERT_TRUE(raw.readStatus().isOk());
  int32_t version = 0;
  ASSERT_EQ(AParcel_readInt32(raw.reply.get(), &version), STATUS_OK);
  EXPECT_EQ(version, 3);
  EXPECT_TRUE(raw.fullyRead());
  EXPECT_EQ(stub->asked, 0);
}

TEST(AStub, AnswersTheHashFromTheInterfaceWithoutAskingTheImplementation) {
  auto stub = ndk::SharedRefBase::make<LyingServer>();
  // Called on the stub object itself, getInterfaceHash would run the override and give "not the
  // hash". Only a call through parcels reaches the code that answers from the constant.
  std::shared_ptr<IVxCamCfgSvr> proxy = proxyThroughParcels<IVxCamCfgSvr>(stub);
  std::string hash;
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, kHashText);
  EXPECT_EQ(stub->asked, 0);
}

}  // namespace
}  // namespace cfgsvr_test
