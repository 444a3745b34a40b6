// The banner registry listener: its constants, transaction handler, proxy, stub and
// default implementation. Its hash and default-implementation slot are defined with the
// library's load-time work in Library.cpp.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>

#include <iterator>

#include "InterfaceFrame.h"
#include "ProxyCall.h"
#include "StubDispatch.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

// Carries banner calls between a proxy and a stub by number. The proxy sends a method's code, and
// the receiving side uses the same code to pick a row of kMethods, whose dispatcher calls the
// implementation. The binder class that ties the handler to the descriptor has to be defined
// before a binder is made or converted. Most of the work is in shared templates, so what is
// specific here is the codes, the table and the wiring.
constexpr transaction_code_t kNotifyBannerStatus = 1;
constexpr transaction_code_t kRegisterAsset = 2;

// Null until defineRegistryBannerListenerClass runs. fromBinder and createBinder read it without a
// lock, which relies on no write after load.
AIBinder_Class* interfaceClass = nullptr;  // set once at load

// The methods in code order: the first row is code 1.
const internal::MethodRow<IRegistryBannerListener> kMethods[] = {
    {{"NotifyBannerStatus", "status"},
     internal::dispatcher<&IRegistryBannerListener::NotifyBannerStatus>},
    {{"RegisterAsset", "asset"}, internal::dispatcher<&IRegistryBannerListener::RegisterAsset>},
};

// Two rows against a highest code of 2. A third code without a row has to be caught here by naming
// the new last code. The check counts rows and does not see their order: swapped rows would
// compile and send code 1 to RegisterAsset.
static_assert(std::size(kMethods) == kRegisterAsset, "one row per method code");

}  // namespace

// The binder class calls this for incoming transactions. It adds nothing but the interface type
// and its table to the shared handler.
static binder_status_t
_aidl_vendor_tarvic_hardware_camera_cfgsvr_IRegistryBannerListener_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* in, AParcel* out) {
  return internal::onTransact<IRegistryBannerListener>(binder, code, in, out, kMethods);
}

// Must run once, before the first use of interfaceClass.
void internal::defineRegistryBannerListenerClass() {
  interfaceClass = internal::defineInterfaceClass(
      IRegistryBannerListener::descriptor,
      _aidl_vendor_tarvic_hardware_camera_cfgsvr_IRegistryBannerListener_onTransact);
}

// Gives null for a code without a row. Otherwise the pointer is into the static table, so it stays
// valid and the caller does not free it.
const internal::MethodName* internal::registryBannerListenerMethod(transaction_code_t code) {
  const internal::MethodRow<IRegistryBannerListener>* row = internal::findRow(kMethods, code);
  return row != nullptr ? &row->names : nullptr;
}

// --- interface --------------------------------------------------------------------

const char* IRegistryBannerListener::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.IRegistryBannerListener";

IRegistryBannerListener::IRegistryBannerListener() = default;
IRegistryBannerListener::~IRegistryBannerListener() = default;

// Passes the proxy type for binders that need one, and the class that identifies this interface.
std::shared_ptr<IRegistryBannerListener> IRegistryBannerListener::fromBinder(
    const ::ndk::SpAIBinder& binder) {
  return internal::fromBinder<IRegistryBannerListener, BpRegistryBannerListener>(binder,
                                                                                 interfaceClass);
}
binder_status_t IRegistryBannerListener::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IRegistryBannerListener>& instance) {
  return internal::writeInterface(parcel, instance);
}
binder_status_t IRegistryBannerListener::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IRegistryBannerListener>* instance) {
  return internal::readInterface(parcel, instance);
}
bool IRegistryBannerListener::setDefaultImpl(const std::shared_ptr<IRegistryBannerListener>& impl) {
  return internal::setDefaultImpl(impl);
}
// Returns a reference to the slot itself, not a copy, so a caller that wants to keep the
// implementation should copy the shared_ptr.
const std::shared_ptr<IRegistryBannerListener>& IRegistryBannerListener::getDefaultImpl() {
  return default_impl;
}

// --- proxy ------------------------------------------------------------------------

BpRegistryBannerListener::BpRegistryBannerListener(const ::ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpRegistryBannerListener::~BpRegistryBannerListener() = default;

::ndk::ScopedAStatus BpRegistryBannerListener::NotifyBannerStatus(BannerStatus status) {
  // The code and the member pointer must name the same method. The code is what the receiver acts
  // on: 1 here leads to the first row of kMethods, NotifyBannerStatus.
  return internal::proxyCall(remote, kNotifyBannerStatus,
                             &IRegistryBannerListener::NotifyBannerStatus, status);
}
::ndk::ScopedAStatus BpRegistryBannerListener::RegisterAsset(const AssetInfo& asset) {
  return internal::proxyCall(remote, kRegisterAsset, &IRegistryBannerListener::RegisterAsset,
                             asset);
}
::ndk::ScopedAStatus BpRegistryBannerListener::getInterfaceVersion(int32_t* result) {
  // The answer is kept in this proxy's cachedVersion, so the cache lives and dies with the proxy
  // object.
  return internal::cachedVersionQuery<IRegistryBannerListener>(remote, &cachedVersion, result);
}
::ndk::ScopedAStatus BpRegistryBannerListener::getInterfaceHash(std::string* result) {
  // Unlike the version, the cached hash is a string, which cannot be read while another thread
  // writes it, hence the mutex passed along.
  return internal::cachedHashQuery<IRegistryBannerListener>(remote, &cachedHashMutex, &cachedHash,
                                                            result);
}

// --- stub -------------------------------------------------------------------------

BnRegistryBannerListener::BnRegistryBannerListener() = default;
BnRegistryBannerListener::~BnRegistryBannerListener() = default;

::ndk::ScopedAStatus BnRegistryBannerListener::getInterfaceVersion(int32_t* result) {
  *result = IRegistryBannerListener::version;
  // Answered from the constant this library was built with. The result pointer is written
  // unchecked, so it must not be null.
  return ::ndk::ScopedAStatus::ok();
}
::ndk::ScopedAStatus BnRegistryBannerListener::getInterfaceHash(std::string* result) {
  *result = IRegistryBannerListener::hash;
  return ::ndk::ScopedAStatus::ok();
}
::ndk::SpAIBinder BnRegistryBannerListener::createBinder() {
  // Needs interfaceClass to be set already, so no stub may be turned into a binder before the
  // load-time work is done.
  return internal::createBinder<IRegistryBannerListener>(interfaceClass, this);
}

// --- default implementation -------------------------------------------------------

::ndk::ScopedAStatus IRegistryBannerListenerDefault::NotifyBannerStatus(BannerStatus /*status*/) {
  // Reports the method as unknown, so a subclass overrides just the methods it handles and the
  // rest still give the caller an error.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IRegistryBannerListenerDefault::RegisterAsset(const AssetInfo& /*asset*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IRegistryBannerListenerDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  // Version 0 comes with an ok status, so a caller has to look at the value, not the status, to
  // tell it from a real version.
  return ::ndk::ScopedAStatus::ok();
}
::ndk::ScopedAStatus IRegistryBannerListenerDefault::getInterfaceHash(std::string* result) {
  // Clearing keeps text already in the caller's string from passing for a hash.
  result->clear();
  return ::ndk::ScopedAStatus::ok();
}
::ndk::SpAIBinder IRegistryBannerListenerDefault::asBinder() { return ::ndk::SpAIBinder(); }
// Local although asBinder returns an empty binder: there is no binder object behind a default
// implementation.
bool IRegistryBannerListenerDefault::isRemote() { return false; }

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
