// A server that calls its listeners back during the calls that hand them over, so that a
// peer driving a session meets nested calls: the server's call into the peer's listener
// while the peer's own call is still open. It keeps no listener after the call.
#pragma once

#include "AcceptingImplementations.h"

namespace cfgsvr_fuzz {

class CallingBackServer : public AcceptingServer {
 public:
  // onVxPostCamData(value, "registered"), then onRegisterSystemStatusCb.
  ndk::ScopedAStatus registerListener(const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& listener,
                                      int32_t value) override;
  // onVxPostCamData(8, "unregistered").
  ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>& listener) override;
  // NotifyBannerStatus(CLICKED).
  ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<cfgsvr::IRegistryBannerListener>& listener) override;
};

}  // namespace cfgsvr_fuzz
