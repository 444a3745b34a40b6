// Implementations of the three interfaces that accept every call and answer OK, so a fuzz
// input reaches the reply writer of every method; results stay at their defaults.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cfgsvr_fuzz {

namespace cfgsvr = ::aidl::vendor::tarvic::hardware::camera::cfgsvr;

// Has no data members, so one input cannot leave state behind for the next. It stays open for
// derivation because CallingBackServer replaces three of its methods and inherits the rest. The
// version and hash queries are not overridden here; the Bn base answers them.
class AcceptingServer : public cfgsvr::BnVxCamCfgSvr {
 public:
  // The status and the result are separate: the return value says the call succeeded, while the
  // number goes through the pointer, which this class leaves unwritten.
  ndk::ScopedAStatus ProcessFDRequest(const cfgsvr::VxFDRequest& request, int32_t* result) override;
  ndk::ScopedAStatus checkIdentifyCode(int32_t* result) override;
  // With no result pointer, the status is the whole answer.
  ndk::ScopedAStatus preLaunch(int32_t value) override;
  // Taking the shared_ptr by const reference adds no reference of its own. An override that wants
  // to call the listener after returning would have to copy it, and the leak check would then
  // count that copy.
  ndk::ScopedAStatus registerListener(const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& listener,
                                      int32_t value) override;
  // An empty vector is as good as a full one, as the values are never indexed.
  ndk::ScopedAStatus sendBlockParam(int32_t value1, int32_t value2,
                                    const std::vector<int32_t>& values, int32_t* result) override;
  ndk::ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                 int32_t* result) override;
  ndk::ScopedAStatus sendStringCommand(const std::string& text1, const std::string& text2,
                                       const std::string& text3, int32_t* result) override;
  // CallingBackServer overrides this too and makes its last call to the listener from here, so the
  // listener must still be alive when the peer unregisters it.
  ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& listener) override;
  ndk::ScopedAStatus initLivePhotoParameter(int32_t* result) override;
  ndk::ScopedAStatus ProcessLivePhotoRequest(const cfgsvr::VxLivePhotoRequest& request,
                                             int32_t* result) override;
  ndk::ScopedAStatus FlushLivePhotoSession(int32_t* result) override;
  ndk::ScopedAStatus ProcessLivePhotoGetTag(const cfgsvr::VxLivePhotoGetTag& request,
                                            int32_t* result) override;
  // text1 and text2 have the same type and surround the watermarks, so the compiler would not
  // notice if the two were swapped; keep them in the order the interface gives.
  ndk::ScopedAStatus sendFileDescriptor(
      const std::string& text1, const std::vector<cfgsvr::WaterMarkFileDescriptor>& waterMarks,
      const std::string& text2, const ::aidl::android::hardware::common::NativeHandle& handle,
      int32_t* result) override;
  ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<cfgsvr::IRegistryBannerListener>& listener) override;
  // Takes no listener, unlike unregisterListener, so a server that kept banner listeners would
  // have to remember which one to drop.
  ndk::ScopedAStatus UnRegisterBannerListener() override;
};

// Used in two ways: one long-lived object that inputs refer to from parcels, and a short-lived one
// that runClientScript makes for each run. Without data members both behave alike, however many
// calls came before.
class AcceptingListener : public cfgsvr::BnVxCamCfgSvrListener {
 public:
  ndk::ScopedAStatus onVxImageStreamCompleted(
      const std::vector<cfgsvr::ImageStream>& streams) override;
  ndk::ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<cfgsvr::VxPostProcResult>& postProcResults) override;
  ndk::ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) override;
  ndk::ScopedAStatus onVxPostProcCompleted(const cfgsvr::VxPostProcResult& postProcResult) override;
  // The status is an argument from the caller and has no influence on the ScopedAStatus returned,
  // which is OK for any number.
  ndk::ScopedAStatus onVxPostProcStatus(int32_t status) override;
  ndk::ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) override;
  ndk::ScopedAStatus onVxLivePhotoCompleted(
      const cfgsvr::VxLivePhotoResult& livePhotoResult) override;
  ndk::ScopedAStatus onVxLivePhotoInit(const cfgsvr::ImageBufferInfo& bufferInfo) override;
  ndk::ScopedAStatus onVxLivePhotoAlgoTagResult(
      const cfgsvr::VxLivePhotoGetTagResult& tagResult) override;
  ndk::ScopedAStatus onVxLivePhotoFlush(int32_t value) override;
  ndk::ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t value) override;
  // Must leave the result alone: writing a value here would change what the caller reads back from
  // its preset.
  ndk::ScopedAStatus onRegisterSystemStatusCb(int32_t* result) override;
  ndk::ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) override;
  // Leaves the vector as the stub sized it, so all of it goes into the reply.
  ndk::ScopedAStatus onGetSystemStatusCb(
      std::vector<cfgsvr::StringKeyValue>* systemStatus) override;
  ndk::ScopedAStatus onRegisterSpoolingCaptureTaskCb(
      const std::vector<cfgsvr::StringKeyValue>& keyValues, int32_t* result) override;
  ndk::ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override;
  ndk::ScopedAStatus onStartSpoolingCaptureTaskCb(
      const std::vector<cfgsvr::StringKeyValue>& keyValues, int32_t* result) override;
  // Accepted without an earlier onStartSpoolingCaptureTaskCb, since no running task is tracked.
  ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override;
};

// The smallest of the three stubs, and the target of the nested NotifyBannerStatus call that
// CallingBackServer makes during RegisterBannerListener.
class AcceptingBannerListener : public cfgsvr::BnRegistryBannerListener {
 public:
  // The enum value is not checked, so a number without a named enumerator is answered OK as well.
  ndk::ScopedAStatus NotifyBannerStatus(cfgsvr::BannerStatus status) override;
  ndk::ScopedAStatus RegisterAsset(const cfgsvr::AssetInfo& asset) override;
};

}  // namespace cfgsvr_fuzz
