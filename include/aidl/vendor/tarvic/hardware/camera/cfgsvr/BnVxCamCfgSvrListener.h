// The server side of IVxCamCfgSvrListener: an implementation derives from it and implements the
// methods.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

class CFGSVR_EXPORT BnVxCamCfgSvrListener : public ::ndk::BnCInterface<IVxCamCfgSvrListener> {
 public:
  BnVxCamCfgSvrListener();
  ~BnVxCamCfgSvrListener() override;

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 protected:
  ::ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
