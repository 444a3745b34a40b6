// The server whose calls call back into the peer.
#include "CallingBackServer.h"

namespace cfgsvr_fuzz {

ndk::ScopedAStatus CallingBackServer::registerListener(
    const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& listener, int32_t value) {
  if (listener == nullptr) return ndk::ScopedAStatus::ok();
  // Whatever the peer answers, the call it made goes on.
  (void)listener->onVxPostCamData(value, "registered");
  int32_t result = 0;
  (void)listener->onRegisterSystemStatusCb(&result);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus CallingBackServer::unregisterListener(
    const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& listener) {
  if (listener != nullptr) (void)listener->onVxPostCamData(8, "unregistered");
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus CallingBackServer::RegisterBannerListener(
    const std::shared_ptr<cfgsvr::IRegistryBannerListener>& listener) {
  if (listener != nullptr) (void)listener->NotifyBannerStatus(cfgsvr::BannerStatus::CLICKED);
  return ndk::ScopedAStatus::ok();
}

}  // namespace cfgsvr_fuzz
