// gmock implementations of the three interfaces, on their stubs, for every suite that
// needs an implementation whose calls a test expects: the ones installed with the library
// (cfgsvr/testing/InterfaceMocks.h), so the suites prove what outside tests use.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BannerStatus.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <cfgsvr/testing/InterfaceMocks.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cfgsvr_test {

using ::aidl::android::hardware::common::NativeHandle;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::AssetInfo;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BannerStatus;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnRegistryBannerListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnVxCamCfgSvr;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnVxCamCfgSvrListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferInfo;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageStream;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IRegistryBannerListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvrListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::StringKeyValue;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxFDRequest;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoGetTag;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoGetTagResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoRequest;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxPostProcResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::WaterMarkFileDescriptor;

// The installed mocks, with a hook for lifetime tests on the server's.
class MockCfgSvr : public ::cfgsvr::mocks::MockVxCamCfgSvr {
 public:
  // Set when the object is destroyed.
  std::atomic<bool>* destroyed = nullptr;
  ~MockCfgSvr() override {
    if (destroyed != nullptr) *destroyed = true;
  }
};
using MockListener = ::cfgsvr::mocks::MockVxCamCfgSvrListener;
using MockBannerListener = ::cfgsvr::mocks::MockRegistryBannerListener;

}  // namespace cfgsvr_test
