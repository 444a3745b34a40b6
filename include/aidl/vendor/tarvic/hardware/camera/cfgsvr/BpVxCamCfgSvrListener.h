// The client side of IVxCamCfgSvrListener: every call is a transaction on the remote binder.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

// Carries the server's callbacks to a listener that lives in another process, so the server can
// treat it like a local one through IVxCamCfgSvrListener. The receiving end is an object derived
// from BnVxCamCfgSvrListener. Both directions of data use it: results go out as arguments, and
// answers such as the system status come back through output pointers. The peer's version and hash
// are cached for each proxy object.
class CFGSVR_EXPORT BpVxCamCfgSvrListener : public ::ndk::BpCInterface<IVxCamCfgSvrListener> {
 public:
  // The proxy shares ownership of the binder reference it is given, and being explicit it has to
  // be constructed on purpose.
  explicit BpVxCamCfgSvrListener(const ::ndk::SpAIBinder& binder);
  ~BpVxCamCfgSvrListener() override;

  ::ndk::ScopedAStatus onVxImageStreamCompleted(const std::vector<ImageStream>& streams) override;
  ::ndk::ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<VxPostProcResult>& postProcResults) override;
  ::ndk::ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) override;
  ::ndk::ScopedAStatus onVxPostProcCompleted(const VxPostProcResult& postProcResult) override;
  ::ndk::ScopedAStatus onVxPostProcStatus(int32_t status) override;
  ::ndk::ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) override;
  ::ndk::ScopedAStatus onVxLivePhotoCompleted(const VxLivePhotoResult& livePhotoResult) override;
  ::ndk::ScopedAStatus onVxLivePhotoInit(const ImageBufferInfo& bufferInfo) override;
  ::ndk::ScopedAStatus onVxLivePhotoAlgoTagResult(
      const VxLivePhotoGetTagResult& tagResult) override;
  ::ndk::ScopedAStatus onVxLivePhotoFlush(int32_t value) override;
  ::ndk::ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t value) override;
  ::ndk::ScopedAStatus onRegisterSystemStatusCb(int32_t* result) override;
  ::ndk::ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) override;
  ::ndk::ScopedAStatus onGetSystemStatusCb(std::vector<StringKeyValue>* systemStatus) override;
  ::ndk::ScopedAStatus onRegisterSpoolingCaptureTaskCb(const std::vector<StringKeyValue>& keyValues,
                                                       int32_t* result) override;
  ::ndk::ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override;
  ::ndk::ScopedAStatus onStartSpoolingCaptureTaskCb(const std::vector<StringKeyValue>& keyValues,
                                                    int32_t* result) override;
  ::ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

  // Starts at -1, which is no declared version, to mark that the peer has not been asked. It is
  // atomic because callbacks may be sent from several threads.
  std::atomic<int32_t> cachedVersion{-1};  // no lock: one value, every writer stores the answer
  // The text "-1" is the same "not asked" mark in string form.
  std::string cachedHash = "-1";           // guarded by cachedHashMutex
  // As a mutex can be neither copied nor moved, the proxy cannot be either; share it by
  // shared_ptr.
  std::mutex cachedHashMutex;              // held across the whole hash query
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
