// The server and listener objects every call row talks to: each method does the least
// that uses its arguments, so a row measures the call and not the work behind it.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cfgsvr_bench {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;

// The three 64-byte texts of sendStringCommand and the watermark of sendFileDescriptor.
struct CallArguments {
  CallArguments();
  std::string text = std::string(64, 't');
  std::vector<cfgsvr::WaterMarkFileDescriptor> marks;  // one mark with one descriptor
  NativeHandle handle;                                 // empty: the call carries one fd
};

// Besides the calls that rows measure, the server answers a few that only the benchmark
// makes, to report from its own process (a remote server is measured from outside):
//   registerListener       keeps the listener (the rows of binders held)
//   unregisterListener     drops every kept listener
//   preLaunch(n)           calls the first kept listener n times from a thread of its own,
//                          timing each callback; preLaunch(0) forgets the times so far
//   checkIdentifyCode      the median of the callbacks timed so far, in ns
//   ProcessLivePhotoRequest  their 99th percentile, in ns
//   initLivePhotoParameter heap allocations of the server process so far (low 31 bits)
//   FlushLivePhotoSession  the server's resident memory, in KiB
class Server : public cfgsvr::BnVxCamCfgSvr {
 public:
  ndk::ScopedAStatus ProcessFDRequest(const cfgsvr::VxFDRequest&, int32_t* r) override;
  ndk::ScopedAStatus checkIdentifyCode(int32_t* r) override;
  ndk::ScopedAStatus preLaunch(int32_t callbacks) override;
  ndk::ScopedAStatus registerListener(const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& l,
                                      int32_t) override;
  ndk::ScopedAStatus sendBlockParam(int32_t, int32_t, const std::vector<int32_t>& v,
                                    int32_t* r) override;
  ndk::ScopedAStatus sendCommand(int32_t a, int32_t b, int32_t c, int32_t* r) override;
  ndk::ScopedAStatus sendStringCommand(const std::string& a, const std::string& b,
                                       const std::string& c, int32_t* r) override;
  ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&) override;
  ndk::ScopedAStatus initLivePhotoParameter(int32_t* r) override;
  ndk::ScopedAStatus ProcessLivePhotoRequest(const cfgsvr::VxLivePhotoRequest&,
                                             int32_t* r) override;
  ndk::ScopedAStatus FlushLivePhotoSession(int32_t* r) override;
  ndk::ScopedAStatus ProcessLivePhotoGetTag(const cfgsvr::VxLivePhotoGetTag&,
                                            int32_t* r) override;
  ndk::ScopedAStatus sendFileDescriptor(const std::string&,
                                        const std::vector<cfgsvr::WaterMarkFileDescriptor>& w,
                                        const std::string&, const NativeHandle&,
                                        int32_t* r) override;
  ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<cfgsvr::IRegistryBannerListener>&) override;
  ndk::ScopedAStatus UnRegisterBannerListener() override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>> listeners_;  // guarded by mutex_
  std::vector<uint64_t> callbackNs_;                                       // guarded by mutex_
  int32_t callbackPercentile(double fraction);
};

class Listener : public cfgsvr::BnVxCamCfgSvrListener {
 public:
  ndk::ScopedAStatus onVxImageStreamCompleted(const std::vector<cfgsvr::ImageStream>&) override;
  ndk::ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<cfgsvr::VxPostProcResult>&) override;
  ndk::ScopedAStatus onVxPostQlumeReportData(int32_t, const std::string&) override;
  ndk::ScopedAStatus onVxPostProcCompleted(const cfgsvr::VxPostProcResult&) override;
  ndk::ScopedAStatus onVxPostProcStatus(int32_t status) override;
  ndk::ScopedAStatus onVxPostCamData(int32_t, const std::string&) override;
  ndk::ScopedAStatus onVxLivePhotoCompleted(const cfgsvr::VxLivePhotoResult&) override;
  ndk::ScopedAStatus onVxLivePhotoInit(const cfgsvr::ImageBufferInfo&) override;
  ndk::ScopedAStatus onVxLivePhotoAlgoTagResult(const cfgsvr::VxLivePhotoGetTagResult&) override;
  ndk::ScopedAStatus onVxLivePhotoFlush(int32_t) override;
  ndk::ScopedAStatus onVxWaterMarkAddResult(const std::string&, int32_t) override;
  ndk::ScopedAStatus onRegisterSystemStatusCb(int32_t* r) override;
  ndk::ScopedAStatus onUnRegisterSystemStatusCb(int32_t* r) override;
  ndk::ScopedAStatus onGetSystemStatusCb(std::vector<cfgsvr::StringKeyValue>*) override;
  ndk::ScopedAStatus onRegisterSpoolingCaptureTaskCb(const std::vector<cfgsvr::StringKeyValue>&,
                                                     int32_t* r) override;
  ndk::ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* r) override;
  ndk::ScopedAStatus onStartSpoolingCaptureTaskCb(const std::vector<cfgsvr::StringKeyValue>&,
                                                  int32_t* r) override;
  ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t) override;

  std::atomic<int32_t> lastStatus{0};
};

// The resident memory of this process, in KiB.
int32_t residentKiB();

}  // namespace cfgsvr_bench
