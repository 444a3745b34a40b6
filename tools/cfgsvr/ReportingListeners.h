// The tool's own listener and banner listener: each callback is handed to a report
// function with its name and its arguments as JSON, and answered plainly (results 0, an
// empty system status).
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>

#include <functional>
#include <string>

#include "Json.h"

namespace cfgsvr_tool {

// Called on the thread that delivers the callback; may be called from several at once.
using Report = std::function<void(const std::string& callback, const Json& arguments)>;

class ReportingListener : public cfgsvr::BnVxCamCfgSvrListener {
 public:
  explicit ReportingListener(Report report) : report_(std::move(report)) {}

  ndk::ScopedAStatus onVxImageStreamCompleted(
      const std::vector<cfgsvr::ImageStream>& streams) override;
  ndk::ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<cfgsvr::VxPostProcResult>& postProcResults) override;
  ndk::ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) override;
  ndk::ScopedAStatus onVxPostProcCompleted(const cfgsvr::VxPostProcResult& postProcResult) override;
  ndk::ScopedAStatus onVxPostProcStatus(int32_t status) override;
  ndk::ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) override;
  ndk::ScopedAStatus onVxLivePhotoCompleted(
      const cfgsvr::VxLivePhotoResult& livePhotoResult) override;
  ndk::ScopedAStatus onVxLivePhotoInit(const cfgsvr::ImageBufferInfo& bufferInfo) override;
  ndk::ScopedAStatus onVxLivePhotoAlgoTagResult(
      const cfgsvr::VxLivePhotoGetTagResult& tagResult) override;
  ndk::ScopedAStatus onVxLivePhotoFlush(int32_t value) override;
  ndk::ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t value) override;
  ndk::ScopedAStatus onRegisterSystemStatusCb(int32_t* result) override;
  ndk::ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) override;
  ndk::ScopedAStatus onGetSystemStatusCb(
      std::vector<cfgsvr::StringKeyValue>* systemStatus) override;
  ndk::ScopedAStatus onRegisterSpoolingCaptureTaskCb(
      const std::vector<cfgsvr::StringKeyValue>& keyValues, int32_t* result) override;
  ndk::ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override;
  ndk::ScopedAStatus onStartSpoolingCaptureTaskCb(
      const std::vector<cfgsvr::StringKeyValue>& keyValues, int32_t* result) override;
  ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override;

 private:
  ndk::ScopedAStatus reported(const char* name, Json arguments);
  Report report_;
};

class ReportingBannerListener : public cfgsvr::BnRegistryBannerListener {
 public:
  explicit ReportingBannerListener(Report report) : report_(std::move(report)) {}

  ndk::ScopedAStatus NotifyBannerStatus(cfgsvr::BannerStatus status) override;
  ndk::ScopedAStatus RegisterAsset(const cfgsvr::AssetInfo& asset) override;

 private:
  Report report_;
};

// One line for a callback: name(key=value, ...), values in JSON.
std::string callbackLine(const std::string& callback, const Json& arguments);

}  // namespace cfgsvr_tool
