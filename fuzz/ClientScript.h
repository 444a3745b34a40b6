// What the client of the transport_client fuzzer does with the server it finds, and what
// the seed recorder does so that its recording answers exactly that: a ping, the version,
// one call, a listener registered (the server calls it back during the call) and
// unregistered. Results are not checked: the server may answer anything.
#pragma once

#include <android/binder_ibinder.h>

#include "AcceptingImplementations.h"

namespace cfgsvr_fuzz {

inline void runClientScript(AIBinder* root) {
  AIBinder_ping(root);
  AIBinder_incStrong(root);
  const std::shared_ptr<cfgsvr::IVxCamCfgSvr> server =
      cfgsvr::IVxCamCfgSvr::fromBinder(ndk::SpAIBinder(root));
  if (server == nullptr) return;  // a root of another interface
  int32_t result = 0;
  (void)server->getInterfaceVersion(&result);
  (void)server->sendCommand(1, 2, 3, &result);
  auto listener = ndk::SharedRefBase::make<AcceptingListener>();
  (void)server->registerListener(listener, 7);
  (void)server->unregisterListener(listener);
}

}  // namespace cfgsvr_fuzz
