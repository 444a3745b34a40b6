// The client side of IVxCamCfgSvr: every call is a transaction on the remote binder.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

// Lets client code use a camera configuration server in another process through the same
// IVxCamCfgSvr pointer as a local implementation; IVxCamCfgSvr::fromBinder hands out such a proxy.
// The calls share the one binder given at construction. Only the peer's version and hash are
// remembered, in members of this object, so two proxies to one server cache them separately.
class CFGSVR_EXPORT BpVxCamCfgSvr : public ::ndk::BpCInterface<IVxCamCfgSvr> {
 public:
  // Explicit, so that a binder does not silently convert to a proxy. SpAIBinder is reference
  // counted, so the proxy holds its own reference.
  explicit BpVxCamCfgSvr(const ::ndk::SpAIBinder& binder);
  ~BpVxCamCfgSvr() override;

  ::ndk::ScopedAStatus ProcessFDRequest(const VxFDRequest& request, int32_t* result) override;
  ::ndk::ScopedAStatus checkIdentifyCode(int32_t* result) override;
  ::ndk::ScopedAStatus preLaunch(int32_t value) override;
  ::ndk::ScopedAStatus registerListener(const std::shared_ptr<IVxCamCfgSvrListener>& listener,
                                        int32_t value) override;
  ::ndk::ScopedAStatus sendBlockParam(int32_t value1, int32_t value2,
                                      const std::vector<int32_t>& values, int32_t* result) override;
  ::ndk::ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                   int32_t* result) override;
  ::ndk::ScopedAStatus sendStringCommand(const std::string& text1, const std::string& text2,
                                         const std::string& text3, int32_t* result) override;
  ::ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<IVxCamCfgSvrListener>& listener) override;
  ::ndk::ScopedAStatus initLivePhotoParameter(int32_t* result) override;
  ::ndk::ScopedAStatus ProcessLivePhotoRequest(const VxLivePhotoRequest& request,
                                               int32_t* result) override;
  ::ndk::ScopedAStatus FlushLivePhotoSession(int32_t* result) override;
  ::ndk::ScopedAStatus ProcessLivePhotoGetTag(const VxLivePhotoGetTag& request,
                                              int32_t* result) override;
  ::ndk::ScopedAStatus sendFileDescriptor(
      const std::string& text1, const std::vector<WaterMarkFileDescriptor>& waterMarks,
      const std::string& text2, const ::aidl::android::hardware::common::NativeHandle& handle,
      int32_t* result) override;
  ::ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<IRegistryBannerListener>& listener) override;
  ::ndk::ScopedAStatus UnRegisterBannerListener() override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

  // -1 stands for "not known yet" and differs from the declared version, 3. Two threads that both
  // see -1 may both ask the peer, which costs a call but no consistency.
  std::atomic<int32_t> cachedVersion{-1};  // no lock: one value, every writer stores the answer
  // Unlike the version, a string cannot be read while another thread assigns it, hence the lock.
  std::string cachedHash = "-1";           // guarded by cachedHashMutex
  // A second caller waits out the first one's transaction instead of sending its own.
  std::mutex cachedHashMutex;              // held across the whole hash query
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
