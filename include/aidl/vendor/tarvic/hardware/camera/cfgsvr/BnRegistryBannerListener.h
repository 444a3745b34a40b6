// The server side of the banner registry listener: a client's listener derives from it
// and implements the two methods.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

class CFGSVR_EXPORT BnRegistryBannerListener : public ::ndk::BnCInterface<IRegistryBannerListener> {
 public:
  BnRegistryBannerListener();
  ~BnRegistryBannerListener() override;

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 protected:
  ::ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
