// The process-wide default implementation and the proxy's fallback to it when the peer
// does not recognise a call.
#include <FakePeer.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mocks.h"

namespace cfgsvr_test {
namespace {

using cfgsvr::IRegistryBannerListener;
using cfgsvr::IVxCamCfgSvr;
using cfgsvr::IVxCamCfgSvrListener;
using testing::_;
using testing::DoAll;
using testing::SetArgPointee;
using testing::StrictMock;

// Checks how a default implementation is stored for an interface and when a proxy turns to it. The
// default is shared by the whole process, so each test that sets one holds a DefaultImplScope for
// that interface. The fallback tests call a proxy whose FakePeer fails with a chosen status:
// STATUS_UNKNOWN_TRANSACTION leads to the default, if there is one, while another failure goes
// straight back to the caller. The last test calls a stock default directly, without a proxy.
TEST(SetDefaultImpl, RefusesAnEmptyPointerAndKeepsTheEarlierDefault) {
  DefaultImplScope<IVxCamCfgSvr> scope;
  auto first = ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrDefault>();
  ASSERT_TRUE(IVxCamCfgSvr::setDefaultImpl(first));
  EXPECT_FALSE(IVxCamCfgSvr::setDefaultImpl(nullptr));
  EXPECT_EQ(IVxCamCfgSvr::getDefaultImpl(), first);
}

TEST(SetDefaultImpl, ReplacesAnEarlierDefault) {
  DefaultImplScope<IRegistryBannerListener> scope;
  auto first = ndk::SharedRefBase::make<cfgsvr::IRegistryBannerListenerDefault>();
  auto second = ndk::SharedRefBase::make<cfgsvr::IRegistryBannerListenerDefault>();
  ASSERT_TRUE(IRegistryBannerListener::setDefaultImpl(first));
  ASSERT_TRUE(IRegistryBannerListener::setDefaultImpl(second));
  EXPECT_EQ(IRegistryBannerListener::getDefaultImpl(), second);
  // Equal addresses show that the getter returns a reference to the static member itself and not a
  // copy, so a reference kept by a caller sees later replacements.
  EXPECT_EQ(&IRegistryBannerListener::getDefaultImpl(), &IRegistryBannerListener::default_impl);
}

class AnUnrecognisedCall : public testing::Test {
 protected:
  DefaultImplScope<IVxCamCfgSvr> serverScope_;
  DefaultImplScope<IVxCamCfgSvrListener> listenerScope_;
  // This status is the one that makes a proxy look for a default; the listener's peer below fails
  // in the same way.
  FakePeer server_{IVxCamCfgSvr::descriptor, FakePeer::failWith(STATUS_UNKNOWN_TRANSACTION)};
  FakePeer listener_{IVxCamCfgSvrListener::descriptor,
                     FakePeer::failWith(STATUS_UNKNOWN_TRANSACTION)};
};

TEST_F(AnUnrecognisedCall, EndsWithUnknownTransactionWhenNoDefaultIsSet) {
  // A value no reply would bring, so that a write to it on the failure path is noticed.
  int32_t result = 11;
  ScopedAStatus status = IVxCamCfgSvr::fromBinder(server_.binder())->sendCommand(1, 2, 3, &result);
  EXPECT_EQ(status.getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(result, 11);
}

TEST_F(AnUnrecognisedCall, GoesToTheDefaultWithTheCallersArgumentsAndResult) {
  auto fallback = ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
  ASSERT_TRUE(IVxCamCfgSvr::setDefaultImpl(fallback));
  int32_t result = 11;
  // Matching on &result compares addresses: the default gets the caller's own pointer, with no
  // parcel in between. The actions run in order, so 99 is stored before the error is returned.
  EXPECT_CALL(*fallback, sendCommand(1, 2, 3, &result)).WillOnce(DoAll(SetArgPointee<3>(99), [] {
    return serviceError(5);
  }));
  ScopedAStatus status = IVxCamCfgSvr::fromBinder(server_.binder())->sendCommand(1, 2, 3, &result);
  EXPECT_EQ(status.getServiceSpecificError(), 5);
  // The 99 arrives despite the error, because the default wrote it directly. A failing stub behind
  // a parcel would leave the result alone.
  EXPECT_EQ(result, 99);
}

TEST_F(AnUnrecognisedCall, GoesToTheDefaultWithTheCallersOwnOutVector) {
  auto fallback = ndk::SharedRefBase::make<StrictMock<MockListener>>();
  ASSERT_TRUE(IVxCamCfgSvrListener::setDefaultImpl(fallback));
  std::vector<cfgsvr::StringKeyValue> status(2);
  // Compares the pointer, not the contents, so a copy of the two entries would not match.
  EXPECT_CALL(*fallback, onGetSystemStatusCb(&status)).WillOnce([] { return ScopedAStatus::ok(); });
  EXPECT_TRUE(
      IVxCamCfgSvrListener::fromBinder(listener_.binder())->onGetSystemStatusCb(&status).isOk());
}

TEST_F(AnUnrecognisedCall, StillEndsWithUnknownTransactionThroughTheStockDefault) {
  ASSERT_TRUE(
      IVxCamCfgSvr::setDefaultImpl(ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrDefault>()));
  int32_t result = 11;
  // The stock default answers with the same status as the peer, so the caller cannot tell this
  // case from having no default.
  ScopedAStatus status = IVxCamCfgSvr::fromBinder(server_.binder())->checkIdentifyCode(&result);
  EXPECT_EQ(status.getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(result, 11);
}

TEST(AProxy, ReturnsAnyOtherTransportFailureAsAStatusCarryingItsCode) {
  DefaultImplScope<IVxCamCfgSvr> scope;
  auto fallback = ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
  // A default has to be in place here; without one, the test could not show that this failure
  // passes it by.
  ASSERT_TRUE(IVxCamCfgSvr::setDefaultImpl(fallback));
  EXPECT_CALL(*fallback, checkIdentifyCode).Times(0);
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::failWith(STATUS_UNEXPECTED_NULL));
  int32_t result = 11;
  ScopedAStatus status = IVxCamCfgSvr::fromBinder(peer.binder())->checkIdentifyCode(&result);
  EXPECT_EQ(status.getStatus(), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(result, 11);
}

TEST(TheStockDefault, AnswersEveryMethodWithUnknownTransactionAndTheMetaQueriesWithZeros) {
  cfgsvr::IVxCamCfgSvrListenerDefault* stock = nullptr;
  auto object = ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrListenerDefault>();
  stock = object.get();
  // Starts away from zero, so that the untouched 4 and the 0 stored by the version query can be
  // told apart.
  int32_t result = 4;
  EXPECT_EQ(stock->onRegisterSystemStatusCb(&result).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(result, 4);
  ASSERT_TRUE(stock->getInterfaceVersion(&result).isOk());
  EXPECT_EQ(result, 0);
  std::string hash = "x";
  ASSERT_TRUE(stock->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, "");
  // With no binder of its own, a default cannot be sent to another process as a reference.
  EXPECT_EQ(stock->asBinder().get(), nullptr);
  EXPECT_FALSE(stock->isRemote());
}

}  // namespace
}  // namespace cfgsvr_test
