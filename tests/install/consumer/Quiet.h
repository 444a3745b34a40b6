// Implementations of the server and the listener whose every method succeeds and does
// nothing, for the checks that need only some of them.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>

#include <memory>
#include <string>
#include <vector>

namespace consumer {

namespace cfg = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;
using ndk::ScopedAStatus;

// Every method succeeds and does nothing; checks derive from it and override what they test.
class QuietServer : public cfg::BnVxCamCfgSvr {
 public:
  // The result pointer is left unwritten here and in the other methods that have one; a check that
  // looks at the result has to override the method and set it.
  ScopedAStatus ProcessFDRequest(const cfg::VxFDRequest&, int32_t*) override { return ok(); }
  ScopedAStatus checkIdentifyCode(int32_t*) override { return ok(); }
  ScopedAStatus preLaunch(int32_t) override { return ok(); }
  // The listener is not stored, so nothing is ever called back and unregisterListener has nothing
  // to drop. A null listener succeeds as well.
  ScopedAStatus registerListener(const std::shared_ptr<cfg::IVxCamCfgSvrListener>&,
                                 int32_t) override {
    return ok();
  }
  ScopedAStatus sendBlockParam(int32_t, int32_t, const std::vector<int32_t>&, int32_t*) override {
    return ok();
  }
  ScopedAStatus sendCommand(int32_t, int32_t, int32_t, int32_t*) override { return ok(); }
  ScopedAStatus sendStringCommand(const std::string&, const std::string&, const std::string&,
                                  int32_t*) override {
    return ok();
  }
  ScopedAStatus unregisterListener(const std::shared_ptr<cfg::IVxCamCfgSvrListener>&) override {
    return ok();
  }
  // No session is tracked: the live photo calls succeed in whatever order they come, also without
  // this one first.
  ScopedAStatus initLivePhotoParameter(int32_t*) override { return ok(); }
  ScopedAStatus ProcessLivePhotoRequest(const cfg::VxLivePhotoRequest&, int32_t*) override {
    return ok();
  }
  ScopedAStatus FlushLivePhotoSession(int32_t*) override { return ok(); }
  ScopedAStatus ProcessLivePhotoGetTag(const cfg::VxLivePhotoGetTag&, int32_t*) override {
    return ok();
  }
  // The descriptors are only borrowed for the call. An override that wants to keep one has to
  // duplicate it, since the arguments are const and descriptors cannot be copied.
  ScopedAStatus sendFileDescriptor(const std::string&,
                                   const std::vector<cfg::WaterMarkFileDescriptor>&,
                                   const std::string&, const NativeHandle&, int32_t*) override {
    return ok();
  }
  ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<cfg::IRegistryBannerListener>&) override {
    return ok();
  }
  ScopedAStatus UnRegisterBannerListener() override { return ok(); }

 protected:
  // Makes a new status for each return, as a status can be moved but not copied. Protected, so
  // that overrides in derived checks can end with it too. The qualified name inside calls the
  // library's function and not this one again.
  static ScopedAStatus ok() { return ScopedAStatus::ok(); }
};

// Every callback succeeds and does nothing; checks derive from it and override what they test.
class QuietListener : public cfg::BnVxCamCfgSvrListener {
 public:
  using Streams = std::vector<cfg::ImageStream>;
  using PostProcs = std::vector<cfg::VxPostProcResult>;
  using KeyValues = std::vector<cfg::StringKeyValue>;
  // The streams and their handles belong to the caller; an override that needs a descriptor after
  // it returns has to duplicate it.
  ScopedAStatus onVxImageStreamCompleted(const Streams&) override { return ok(); }
  ScopedAStatus onVxMMPostProcCompleted(const PostProcs&) override { return ok(); }
  ScopedAStatus onVxPostQlumeReportData(int32_t, const std::string&) override { return ok(); }
  ScopedAStatus onVxPostProcCompleted(const cfg::VxPostProcResult&) override { return ok(); }
  ScopedAStatus onVxPostProcStatus(int32_t) override { return ok(); }
  ScopedAStatus onVxPostCamData(int32_t, const std::string&) override { return ok(); }
  ScopedAStatus onVxLivePhotoCompleted(const cfg::VxLivePhotoResult&) override { return ok(); }
  ScopedAStatus onVxLivePhotoInit(const cfg::ImageBufferInfo&) override { return ok(); }
  ScopedAStatus onVxLivePhotoAlgoTagResult(const cfg::VxLivePhotoGetTagResult&) override {
    return ok();
  }
  ScopedAStatus onVxLivePhotoFlush(int32_t) override { return ok(); }
  ScopedAStatus onVxWaterMarkAddResult(const std::string&, int32_t) override { return ok(); }
  // This callback answers through its pointer, which stays unwritten; an ok status alone tells the
  // caller nothing about the value.
  ScopedAStatus onRegisterSystemStatusCb(int32_t*) override { return ok(); }
  ScopedAStatus onUnRegisterSystemStatusCb(int32_t*) override { return ok(); }
  // The list is left as the caller passed it, with no pairs added.
  ScopedAStatus onGetSystemStatusCb(KeyValues*) override { return ok(); }
  ScopedAStatus onRegisterSpoolingCaptureTaskCb(const KeyValues&, int32_t*) override {
    return ok();
  }
  ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t*) override { return ok(); }
  ScopedAStatus onStartSpoolingCaptureTaskCb(const KeyValues&, int32_t*) override { return ok(); }
  // There is no result to fill in, so the status is the whole answer. An override that counts or
  // records these calls needs nothing else from this class.
  ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t) override { return ok(); }

 protected:
  // The same helper as in QuietServer, repeated because the two classes derive from different
  // stubs.
  static ScopedAStatus ok() { return ScopedAStatus::ok(); }
};

}  // namespace consumer
