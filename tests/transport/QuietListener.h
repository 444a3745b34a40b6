// A listener whose every callback succeeds and does nothing but tell called(): the base of
// the test listeners that care about a few callbacks or only about their number.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>

#include <string>
#include <vector>

namespace cfgsvr_transport_test {

class QuietListener : public aidl::vendor::tarvic::hardware::camera::cfgsvr::BnVxCamCfgSvrListener {
 public:
#define CFGSVR_QUIET(...)                   \
  ndk::ScopedAStatus __VA_ARGS__ override { \
    called();                               \
    return ndk::ScopedAStatus::ok();        \
  }
#define CFGSVR_R aidl::vendor::tarvic::hardware::camera::cfgsvr
  CFGSVR_QUIET(onVxImageStreamCompleted(const std::vector<CFGSVR_R::ImageStream>&))
  CFGSVR_QUIET(onVxMMPostProcCompleted(const std::vector<CFGSVR_R::VxPostProcResult>&))
  CFGSVR_QUIET(onVxPostQlumeReportData(int32_t, const std::string&))
  CFGSVR_QUIET(onVxPostProcCompleted(const CFGSVR_R::VxPostProcResult&))
  CFGSVR_QUIET(onVxPostProcStatus(int32_t))
  CFGSVR_QUIET(onVxPostCamData(int32_t, const std::string&))
  CFGSVR_QUIET(onVxLivePhotoCompleted(const CFGSVR_R::VxLivePhotoResult&))
  CFGSVR_QUIET(onVxLivePhotoInit(const CFGSVR_R::ImageBufferInfo&))
  CFGSVR_QUIET(onVxLivePhotoAlgoTagResult(const CFGSVR_R::VxLivePhotoGetTagResult&))
  CFGSVR_QUIET(onVxLivePhotoFlush(int32_t))
  CFGSVR_QUIET(onVxWaterMarkAddResult(const std::string&, int32_t))
  CFGSVR_QUIET(onRegisterSystemStatusCb(int32_t*))
  CFGSVR_QUIET(onUnRegisterSystemStatusCb(int32_t*))
  CFGSVR_QUIET(onGetSystemStatusCb(std::vector<CFGSVR_R::StringKeyValue>*))
  CFGSVR_QUIET(onRegisterSpoolingCaptureTaskCb(const std::vector<CFGSVR_R::StringKeyValue>&,
                                               int32_t*))
  CFGSVR_QUIET(onUnRegisterSpoolingCaptureTaskCb(int32_t*))
  CFGSVR_QUIET(onStartSpoolingCaptureTaskCb(const std::vector<CFGSVR_R::StringKeyValue>&,
                                            int32_t*))
  CFGSVR_QUIET(onUpdateSpoolingCaptureRunningStatusCb(int32_t))
#undef CFGSVR_R
#undef CFGSVR_QUIET

 protected:
  // Every callback that a derived listener leaves as it is.
  virtual void called() {}
};

}  // namespace cfgsvr_transport_test
