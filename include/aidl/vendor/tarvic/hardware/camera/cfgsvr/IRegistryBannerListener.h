// The banner registry listener: the callback through which the server reports banner
// status values and registers assets with a client.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BannerStatus.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

class CFGSVR_EXPORT IRegistryBannerListener : public ::ndk::ICInterface {
 public:
  static const char* descriptor;
  static constexpr int32_t version = 3;
  static const std::string hash;
  // The process-wide answer for calls the peer does not recognise; see setDefaultImpl.
  static std::shared_ptr<IRegistryBannerListener> default_impl;

  IRegistryBannerListener();
  ~IRegistryBannerListener() override;

  // The interface object for a binder: the implementation itself for a stub of this
  // process, a proxy otherwise, empty when the binder serves another interface.
  static std::shared_ptr<IRegistryBannerListener> fromBinder(const ::ndk::SpAIBinder& binder);
  // An interface reference in a parcel; an empty pointer travels as a null reference.
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IRegistryBannerListener>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IRegistryBannerListener>* instance);
  // Install before calls that may fall back to it begin; an empty pointer is refused.
  static bool setDefaultImpl(const std::shared_ptr<IRegistryBannerListener>& impl);
  static const std::shared_ptr<IRegistryBannerListener>& getDefaultImpl();

  virtual ::ndk::ScopedAStatus NotifyBannerStatus(BannerStatus status) = 0;
  virtual ::ndk::ScopedAStatus RegisterAsset(const AssetInfo& asset) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION; a base for default implementations.
class CFGSVR_EXPORT IRegistryBannerListenerDefault : public IRegistryBannerListener {
 public:
  ::ndk::ScopedAStatus NotifyBannerStatus(BannerStatus status) override;
  ::ndk::ScopedAStatus RegisterAsset(const AssetInfo& asset) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ::ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
