// An example camera configuration server: every method answers with a result a reader
// can check, and every listener and banner listener callback is reached from some
// request. ExampleServer.cpp holds the table of what each request does.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/WaterMarkFileDescriptor.h>
#include <cfgsvr/ListenerList.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cfgsvr_example {

using namespace ::aidl::vendor::tarvic::hardware::camera::cfgsvr;  // NOLINT: an example
using ::aidl::android::hardware::common::NativeHandle;

class ExampleServer : public BnVxCamCfgSvr {
 public:
  ExampleServer();

  ndk::ScopedAStatus ProcessFDRequest(const VxFDRequest& request, int32_t* result) override;
  ndk::ScopedAStatus checkIdentifyCode(int32_t* result) override;
  ndk::ScopedAStatus preLaunch(int32_t value) override;
  ndk::ScopedAStatus registerListener(const std::shared_ptr<IVxCamCfgSvrListener>& listener,
                                      int32_t value) override;
  ndk::ScopedAStatus sendBlockParam(int32_t value1, int32_t value2,
                                    const std::vector<int32_t>& values, int32_t* result) override;
  ndk::ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                 int32_t* result) override;
  ndk::ScopedAStatus sendStringCommand(const std::string& text1, const std::string& text2,
                                       const std::string& text3, int32_t* result) override;
  ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<IVxCamCfgSvrListener>& listener) override;
  ndk::ScopedAStatus initLivePhotoParameter(int32_t* result) override;
  ndk::ScopedAStatus ProcessLivePhotoRequest(const VxLivePhotoRequest& request,
                                             int32_t* result) override;
  ndk::ScopedAStatus FlushLivePhotoSession(int32_t* result) override;
  ndk::ScopedAStatus ProcessLivePhotoGetTag(const VxLivePhotoGetTag& request,
                                            int32_t* result) override;
  ndk::ScopedAStatus sendFileDescriptor(const std::string& text1,
                                        const std::vector<WaterMarkFileDescriptor>& waterMarks,
                                        const std::string& text2, const NativeHandle& handle,
                                        int32_t* result) override;
  ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<IRegistryBannerListener>& listener) override;
  ndk::ScopedAStatus UnRegisterBannerListener() override;

  // Sections: "listeners", "calls", "descriptors", "state"; all of them without
  // arguments. An unknown section is named in the output and fails with
  // STATUS_BAD_VALUE.
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override;
  std::string dumpText(const std::vector<std::string>& sections) const;

  size_t listenerCount() const { return listeners_.size(); }
  size_t bannerListenerCount() const { return bannerListeners_.size(); }
  // Waits until every callback queued so far has been delivered or discarded, up to
  // timeout; true when they all have.
  bool waitForCallbacks(std::chrono::milliseconds timeout);

 private:
  enum Method : size_t {
    kProcessFDRequest,
    kCheckIdentifyCode,
    kPreLaunch,
    kRegisterListener,
    kSendBlockParam,
    kSendCommand,
    kSendStringCommand,
    kUnregisterListener,
    kInitLivePhotoParameter,
    kProcessLivePhotoRequest,
    kFlushLivePhotoSession,
    kProcessLivePhotoGetTag,
    kSendFileDescriptor,
    kRegisterBannerListener,
    kUnRegisterBannerListener,
    kMethodCount
  };
  void served(Method method) { calls_[method].fetch_add(1, std::memory_order_relaxed); }

  // Queue f for every registered listener, to run on the list's delivery threads after
  // this request has returned; f owns what it needs. A failed callback is counted and
  // logged, and does not fail the request.
  template <typename F>
  void toListeners(const char* callback, F f);
  template <typename F>
  void toBannerListeners(const char* callback, F f);
  // f, counted, for what a callback that fails reports.
  template <typename F>
  auto counted(F f);
  std::function<void(const ndk::ScopedAStatus&)> onFailure(const char* callback);
  void callbackFailed(const char* callback, const ndk::ScopedAStatus& status);

  using Asked = cfgsvr::ListenerList<IVxCamCfgSvrListener>::Asked<std::vector<StringKeyValue>>;
  // Until when checkIdentifyCode waits for each listener's answer: its own deadline, but
  // no later than that of an earlier request whose answer the listener still owes.
  std::vector<std::chrono::steady_clock::time_point> answerDeadlines(
      const std::vector<Asked>& asked);

  cfgsvr::ListenerList<IVxCamCfgSvrListener> listeners_;
  cfgsvr::ListenerList<IRegistryBannerListener> bannerListeners_;
  std::array<std::atomic<uint64_t>, kMethodCount> calls_{};
  std::atomic<uint64_t> callbacksMade_{0};
  std::atomic<uint64_t> callbacksFailed_{0};
  std::atomic<uint64_t> listenersDied_{0};
  std::atomic<uint64_t> failuresNotLogged_{0};
  std::atomic<uint64_t> failuresLogged_{0};

  mutable std::mutex mutex_;
  std::vector<WaterMarkFileDescriptor> waterMarks_;  // guarded by mutex_: our own duplicates
  std::vector<StringKeyValue> systemStatus_;         // guarded by mutex_: last reported
  int32_t livePhotoSession_ = 0;                     // guarded by mutex_: 0 when none is open
  int32_t livePhotoSessions_ = 0;                    // guarded by mutex_
  int32_t livePhotoRequests_ = 0;                    // guarded by mutex_: in the open session
  // A listener's oldest answer to onGetSystemStatusCb that a request waits or waited for
  // and that has not come, with that request's deadline; by binder, which it holds so that
  // the key stays its own.
  struct Awaited {
    ndk::SpAIBinder binder;
    cfgsvr::Reply<std::vector<StringKeyValue>> reply;
    std::chrono::steady_clock::time_point deadline;
  };
  std::map<AIBinder*, Awaited> awaited_;  // guarded by mutex_
};

}  // namespace cfgsvr_example
