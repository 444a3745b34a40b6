// The client side of the banner registry listener: every call is a transaction on the
// listener's binder.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

class CFGSVR_EXPORT BpRegistryBannerListener : public ::ndk::BpCInterface<IRegistryBannerListener> {
 public:
  explicit BpRegistryBannerListener(const ::ndk::SpAIBinder& binder);
  ~BpRegistryBannerListener() override;

  ::ndk::ScopedAStatus NotifyBannerStatus(BannerStatus status) override;
  ::ndk::ScopedAStatus RegisterAsset(const AssetInfo& asset) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

  std::atomic<int32_t> cachedVersion{-1};  // no lock: one value, every writer stores the answer
  std::string cachedHash = "-1";           // guarded by cachedHashMutex
  std::mutex cachedHashMutex;              // held across the whole hash query
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
