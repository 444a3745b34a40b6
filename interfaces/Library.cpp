// Everything the library does when it is loaded, and undoes when it is unloaded. It all
// lives in this one translation unit, so it runs as one initialiser in the order of the
// definitions below: first the three hashes, then each interface's binder class followed
// by its default-implementation slot, then the stubs' kept vectors, and last the trace
// callbacks. Unloading runs the reverse: the callbacks are withdrawn, the kept vectors
// released, the default implementations released, then the hashes destroyed.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <cfgsvr/Diagnostics.h>

#include <cstdint>
#include <memory>
#include <string>

#include "InterfaceFrame.h"
#include "ParameterKinds.h"
#include "TransactionCodes.h"

// The host runtime's transaction trace asks the library for method names and decode
// failures through callbacks that the library registers here. The reference is weak, and
// declared here rather than taken from a header: a binder library without the call (a
// device's) leaves its address null, and the library builds and loads all the same.
extern "C" __attribute__((weak)) void ABinderHost_setTraceCallbacks(
    const char* (*methodName)(const char* descriptor, uint32_t code),
    const char* (*lastDecodeFailure)(uint64_t* count));

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const std::string IVxCamCfgSvrListener::hash = internal::kInterfaceHash;
const std::string IRegistryBannerListener::hash = internal::kInterfaceHash;
const std::string IVxCamCfgSvr::hash = internal::kInterfaceHash;

namespace {
[[maybe_unused]] const bool kServerClassDefined = (internal::defineVxCamCfgSvrClass(), true);
}  // namespace
std::shared_ptr<IVxCamCfgSvr> IVxCamCfgSvr::default_impl;

namespace {
[[maybe_unused]] const bool kListenerClassDefined =
    (internal::defineVxCamCfgSvrListenerClass(), true);
}  // namespace
std::shared_ptr<IVxCamCfgSvrListener> IVxCamCfgSvrListener::default_impl;

namespace {
[[maybe_unused]] const bool kBannerListenerClassDefined =
    (internal::defineRegistryBannerListenerClass(), true);
}  // namespace
std::shared_ptr<IRegistryBannerListener> IRegistryBannerListener::default_impl;

namespace {
// The vectors the stubs keep for large integer arrays (IntegerVectors.cpp) are made as the
// calls come; unloading gives back what they hold.
struct KeptIntegerVectors {
  KeptIntegerVectors() = default;
  ~KeptIntegerVectors() { internal::releaseKeptIntegerVectors(); }
  KeptIntegerVectors(const KeptIntegerVectors&) = delete;
  KeptIntegerVectors& operator=(const KeptIntegerVectors&) = delete;
};
const KeptIntegerVectors kKeptIntegerVectors;
}  // namespace

// The versions are inline constants, emitted only where something takes their address;
// this keeps them among the library's exports in every build type.
namespace {
[[maybe_unused]] __attribute__((used)) const int32_t* const kExportedVersions[] = {
    &IVxCamCfgSvr::version, &IVxCamCfgSvrListener::version, &IRegistryBannerListener::version};
}  // namespace

namespace {
// Withdrawn when the library is unloaded: the runtime outlives it and must never call
// into code that is no longer mapped.
struct TraceCallbacks {
  TraceCallbacks() {
    if (ABinderHost_setTraceCallbacks != nullptr) {
      ABinderHost_setTraceCallbacks(ACfgsvr_methodName, ACfgsvr_lastDecodeFailure);
    }
  }
  ~TraceCallbacks() {
    if (ABinderHost_setTraceCallbacks != nullptr) ABinderHost_setTraceCallbacks(nullptr, nullptr);
  }
  TraceCallbacks(const TraceCallbacks&) = delete;
  TraceCallbacks& operator=(const TraceCallbacks&) = delete;
};
const TraceCallbacks kTraceCallbacks;
}  // namespace

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
