// Fixtures that reach a strict mock of a callback interface through a real proxy whose
// calls cross a request and a reply parcel, or through raw requests sent to its stub.
#pragma once

#include <ForwardingBinder.h>
#include <InterfaceMocks.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <gmock/gmock.h>

#include <memory>
#include <vector>

#include "ListenerTestSupport.h"
#include "RecordSamples.h"

namespace cfgsvr_test {

using aidl::vendor::tarvic::hardware::camera::cfgsvr::BpRegistryBannerListener;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::BpVxCamCfgSvrListener;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::IRegistryBannerListener;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::IRegistryBannerListenerDefault;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvrListener;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvrListenerDefault;

// A strict mock implementation (any call not expected fails the test) and a real proxy
// for it that goes through parcels. Both are released before the leak check.
template <typename Mock, typename Interface, typename Proxy>
class ThroughParcels : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    impl = ndk::SharedRefBase::make<::testing::StrictMock<Mock>>();
    proxy = proxyThroughParcels<Interface>(impl);
    ASSERT_NE(nullptr, std::dynamic_pointer_cast<Proxy>(proxy))
        << "the calls must cross parcels, not reach the implementation directly";
  }
  void releaseObjects() override {
    proxy.reset();
    impl.reset();
  }

  std::shared_ptr<::testing::StrictMock<Mock>> impl;
  std::shared_ptr<Interface> proxy;
};

using AListener = ThroughParcels<MockListener, IVxCamCfgSvrListener, BpVxCamCfgSvrListener>;
using ABannerListener =
    ThroughParcels<MockBannerListener, IRegistryBannerListener, BpRegistryBannerListener>;

// A strict mock implementation reached by raw requests sent straight to its binder.
template <typename Mock>
class StubUnderRawRequests : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    impl = ndk::SharedRefBase::make<::testing::StrictMock<Mock>>();
    binder = impl->asBinder();
    ASSERT_NE(nullptr, binder.get());
  }
  void releaseObjects() override {
    binder = ndk::SpAIBinder();
    impl.reset();
  }
  RawRequest request() const { return RawRequest(binder); }

  std::shared_ptr<::testing::StrictMock<Mock>> impl;
  ndk::SpAIBinder binder;
};

using AListenerStub = StubUnderRawRequests<MockListener>;
using ABannerListenerStub = StubUnderRawRequests<MockBannerListener>;

// An OK status, or a failure the proxy must hand back unchanged.
inline ndk::ScopedAStatus ok() { return ndk::ScopedAStatus::ok(); }
inline ndk::ScopedAStatus serviceError(int32_t code) {
  return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(code, "refused by the client");
}

}  // namespace cfgsvr_test
