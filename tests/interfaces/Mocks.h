// gmock implementations of the three interfaces, on their stubs.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace cfgsvr_test {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;
using ndk::ScopedAStatus;

class MockServer : public cfgsvr::BnVxCamCfgSvr {
 public:
  MOCK_METHOD(ScopedAStatus, ProcessFDRequest, (const cfgsvr::VxFDRequest&, int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, checkIdentifyCode, (int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, preLaunch, (int32_t), (override));
  MOCK_METHOD(ScopedAStatus, registerListener,
              (const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&, int32_t), (override));
  MOCK_METHOD(ScopedAStatus, sendBlockParam,
              (int32_t, int32_t, const std::vector<int32_t>&, int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, sendCommand, (int32_t, int32_t, int32_t, int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, sendStringCommand,
              (const std::string&, const std::string&, const std::string&, int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, unregisterListener,
              (const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&), (override));
  MOCK_METHOD(ScopedAStatus, initLivePhotoParameter, (int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, ProcessLivePhotoRequest, (const cfgsvr::VxLivePhotoRequest&, int32_t*),
              (override));
  MOCK_METHOD(ScopedAStatus, FlushLivePhotoSession, (int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, ProcessLivePhotoGetTag, (const cfgsvr::VxLivePhotoGetTag&, int32_t*),
              (override));
  MOCK_METHOD(ScopedAStatus, sendFileDescriptor,
              (const std::string&, const std::vector<cfgsvr::WaterMarkFileDescriptor>&,
               const std::string&, const NativeHandle&, int32_t*),
              (override));
  MOCK_METHOD(ScopedAStatus, RegisterBannerListener,
              (const std::shared_ptr<cfgsvr::IRegistryBannerListener>&), (override));
  MOCK_METHOD(ScopedAStatus, UnRegisterBannerListener, (), (override));

  // Set when the object is destroyed, for lifetime tests.
  std::atomic<bool>* destroyed = nullptr;
  ~MockServer() override {
    if (destroyed != nullptr) *destroyed = true;
  }
};

class MockListener : public cfgsvr::BnVxCamCfgSvrListener {
 public:
  MOCK_METHOD(ScopedAStatus, onVxImageStreamCompleted, (const std::vector<cfgsvr::ImageStream>&),
              (override));
  MOCK_METHOD(ScopedAStatus, onVxMMPostProcCompleted,
              (const std::vector<cfgsvr::VxPostProcResult>&), (override));
  MOCK_METHOD(ScopedAStatus, onVxPostQlumeReportData, (int32_t, const std::string&), (override));
  MOCK_METHOD(ScopedAStatus, onVxPostProcCompleted, (const cfgsvr::VxPostProcResult&), (override));
  MOCK_METHOD(ScopedAStatus, onVxPostProcStatus, (int32_t), (override));
  MOCK_METHOD(ScopedAStatus, onVxPostCamData, (int32_t, const std::string&), (override));
  MOCK_METHOD(ScopedAStatus, onVxLivePhotoCompleted, (const cfgsvr::VxLivePhotoResult&),
              (override));
  MOCK_METHOD(ScopedAStatus, onVxLivePhotoInit, (const cfgsvr::ImageBufferInfo&), (override));
  MOCK_METHOD(ScopedAStatus, onVxLivePhotoAlgoTagResult, (const cfgsvr::VxLivePhotoGetTagResult&),
              (override));
  MOCK_METHOD(ScopedAStatus, onVxLivePhotoFlush, (int32_t), (override));
  MOCK_METHOD(ScopedAStatus, onVxWaterMarkAddResult, (const std::string&, int32_t), (override));
  MOCK_METHOD(ScopedAStatus, onRegisterSystemStatusCb, (int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, onUnRegisterSystemStatusCb, (int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, onGetSystemStatusCb, (std::vector<cfgsvr::StringKeyValue>*),
              (override));
  MOCK_METHOD(ScopedAStatus, onRegisterSpoolingCaptureTaskCb,
              (const std::vector<cfgsvr::StringKeyValue>&, int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, onUnRegisterSpoolingCaptureTaskCb, (int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, onStartSpoolingCaptureTaskCb,
              (const std::vector<cfgsvr::StringKeyValue>&, int32_t*), (override));
  MOCK_METHOD(ScopedAStatus, onUpdateSpoolingCaptureRunningStatusCb, (int32_t), (override));
};

class MockBannerListener : public cfgsvr::BnRegistryBannerListener {
 public:
  MOCK_METHOD(ScopedAStatus, NotifyBannerStatus, (cfgsvr::BannerStatus), (override));
  MOCK_METHOD(ScopedAStatus, RegisterAsset, (const cfgsvr::AssetInfo&), (override));
};

// Saves an interface's process-wide default implementation and puts it back, so a test
// may install one without leaking it into the next test of the same process.
template <typename I>
class DefaultImplScope {
 public:
  DefaultImplScope() : saved_(std::atomic_load(&I::default_impl)) {
    std::atomic_store(&I::default_impl, std::shared_ptr<I>());
  }
  ~DefaultImplScope() { std::atomic_store(&I::default_impl, saved_); }
  DefaultImplScope(const DefaultImplScope&) = delete;
  DefaultImplScope& operator=(const DefaultImplScope&) = delete;

 private:
  std::shared_ptr<I> saved_;
};

// A status with a service-specific error, as an implementation would fail.
inline ScopedAStatus serviceError(int32_t code) {
  return ScopedAStatus::fromServiceSpecificError(code);
}

}  // namespace cfgsvr_test
