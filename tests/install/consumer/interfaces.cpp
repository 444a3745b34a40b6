// The interface frame from outside the project: a stub, a proxy for it through a second
// class object of the same descriptor, and the version and hash asked across a transaction.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>

#include <cstdio>
#include <string>

#include "Forwarding.h"
#include "Quiet.h"

namespace {

namespace cfg = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;
using ndk::ScopedAStatus;

// Only the frame is under test.
using Stub = consumer::QuietServer;

int fail(const std::string& what) {
  std::fprintf(stderr, "interfaces: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  const std::shared_ptr<Stub> stub = ndk::SharedRefBase::make<Stub>();
  const ndk::SpAIBinder binder = stub->asBinder();
  if (binder.get() == nullptr) return fail("the stub has no binder");
  // For the binder of an object in this process, fromBinder returns the object behind it and
  // builds no proxy, so the two shared pointers must be equal.
  if (cfg::IVxCamCfgSvr::fromBinder(binder) != stub) {
    return fail("the stub's own binder does not give back the stub");
  }

  // The class object behind this binder is not the stub's own. That keeps fromBinder from handing
  // back the local object and makes it build a proxy.
  const ndk::SpAIBinder forwarding = consumer::forwardingBinder(binder);
  const std::shared_ptr<cfg::IVxCamCfgSvr> proxy = cfg::IVxCamCfgSvr::fromBinder(forwarding);
  if (proxy == nullptr) return fail("no interface for a binder of the same descriptor");
  if (proxy == stub) return fail("the forwarding binder gave the stub itself");
  // Being different from the stub is not enough: the cast shows that the object is the generated
  // proxy class, whose calls travel as transactions.
  if (dynamic_cast<cfg::BpVxCamCfgSvr*>(proxy.get()) == nullptr) return fail("not a proxy");
  // The proxy has to keep the very binder it was made from. With another one, the two questions
  // below could bypass the forwarding transaction.
  if (proxy->asBinder().get() != forwarding.get()) return fail("the proxy holds another binder");

  // Starts at a value other than the expected 3, so a call that reports success without filling it
  // in still fails.
  int32_t version = 0;
  if (ScopedAStatus s = proxy->getInterfaceVersion(&version); !s.isOk()) {
    return fail("version: " + s.getDescription());
  }
  if (version != 3) return fail("version " + std::to_string(version));
  std::string hash;
  if (ScopedAStatus s = proxy->getInterfaceHash(&hash); !s.isOk()) {
    return fail("hash: " + s.getDescription());
  }
  if (hash != "0485c8cf602a438073fa94efb8cb3957893a258d") return fail("hash " + hash);

  std::puts("interfaces: version 3 and the hash read through a proxy");
  return 0;
}
