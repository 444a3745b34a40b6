// Everything the library does when it is loaded, and undoes when it is unloaded. It all
// lives in this one translation unit, so it runs as one initialiser in the order of the
// definitions below: first the three hashes, then each interface's binder class followed
// by its default-implementation slot. Unloading runs the reverse: the default
// implementations are released, then the hashes destroyed.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>

#include <cstdint>
#include <memory>
#include <string>

#include "InterfaceFrame.h"
#include "TransactionCodes.h"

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

// The versions are inline constants, emitted only where something takes their address;
// this keeps them among the library's exports in every build type.
namespace {
[[maybe_unused]] __attribute__((used)) const int32_t* const kExportedVersions[] = {
    &IVxCamCfgSvr::version, &IVxCamCfgSvrListener::version, &IRegistryBannerListener::version};
}  // namespace

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
