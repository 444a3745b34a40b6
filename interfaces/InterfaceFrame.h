// What the three interfaces share beyond their methods: their binder classes, the way a
// binder becomes an interface object, interface references in parcels, the default
// implementation and the stub's binder object. Each interface's source instantiates
// these with its own classes.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_stability.h>
#include <android/binder_status.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// Each interface defines its binder class once, at load (Library.cpp gives the order),
// and keeps it private to its own source.
void defineVxCamCfgSvrClass();
void defineVxCamCfgSvrListenerClass();
void defineRegistryBannerListenerClass();

// A binder class whose objects carry an implementation as user data and whose dump and
// shell-command callbacks reach it. Null when the platform refuses the definition.
inline AIBinder_Class* defineInterfaceClass(const char* descriptor,
                                            AIBinder_Class_onTransact onTransact) {
  using Data = ::ndk::ICInterface::ICInterfaceData;
  AIBinder_Class* clazz =
      AIBinder_Class_define(descriptor, Data::onCreate, Data::onDestroy, onTransact);
  if (clazz != nullptr) {
    AIBinder_Class_setOnDump(clazz, Data::onDump);
    AIBinder_Class_setHandleShellCommand(clazz, Data::handleShellCommand);
  }
  return clazz;
}

// The interface object for a binder. A binder of this interface's class gives the stub
// itself when it is local, a proxy otherwise; a binder that a second class object of the
// same descriptor has claimed gives a proxy; anything else, null included, gives empty.
template <typename I, typename Bp>
std::shared_ptr<I> fromBinder(const ::ndk::SpAIBinder& binder, const AIBinder_Class* clazz) {
  if (AIBinder_associateClass(binder.get(), clazz)) {
    // Association succeeded, so a local object is one of this class: a stub of I.
    if (std::shared_ptr<::ndk::ICInterface> local = ::ndk::ICInterface::asInterface(binder.get())) {
      return std::static_pointer_cast<I>(local);
    }
    return ::ndk::SharedRefBase::make<Bp>(binder);
  }
  const AIBinder_Class* claimed = AIBinder_getClass(binder.get());
  if (claimed == nullptr) return nullptr;
  const char* claimedDescriptor = AIBinder_Class_getDescriptor(claimed);
  if (claimedDescriptor == nullptr || std::strcmp(claimedDescriptor, I::descriptor) != 0) {
    return nullptr;
  }
  return ::ndk::SharedRefBase::make<Bp>(binder);
}

// Says once per process, on syslog, that an object of this process was handed to a peer
// while the process has no binder thread pool: the peer can call it back only during this
// process's own calls, and later callbacks fail on the peer's side alone.
void warnIfNoThreadPool(const AIBinder* local);

// An empty pointer, and an object without a binder (a default implementation), travel
// as a null reference.
template <typename I>
binder_status_t writeInterface(AParcel* parcel, const std::shared_ptr<I>& instance) {
  ::ndk::SpAIBinder binder;
  if (instance != nullptr) binder = instance->asBinder();
  warnIfNoThreadPool(binder.get());
  return AParcel_writeStrongBinder(parcel, binder.get());
}

// A null reference, and a binder that cannot serve as I, read as an empty pointer with
// STATUS_OK; only a failed read is an error, and then *instance is left as it was.
template <typename I>
binder_status_t readInterface(const AParcel* parcel, std::shared_ptr<I>* instance) {
  ::ndk::SpAIBinder binder;
  if (binder_status_t s = AParcel_readStrongBinder(parcel, binder.getR()); s != STATUS_OK) {
    return s;
  }
  *instance = I::fromBinder(binder);
  return STATUS_OK;
}

// Proxies read the default with std::atomic_load; storing it the same way keeps a
// replacement from racing with a fallback in flight.
template <typename I>
bool setDefaultImpl(const std::shared_ptr<I>& impl) {
  if (impl == nullptr) return false;
  std::atomic_store(&I::default_impl, impl);
  return true;
}

// The stub's binder object, with the stub as its user data, marked for vendor-interface
// stability.
template <typename I>
::ndk::SpAIBinder createBinder(const AIBinder_Class* clazz, I* stub) {
  ::ndk::SpAIBinder binder(
      AIBinder_new(clazz, static_cast<void*>(static_cast<::ndk::ICInterface*>(stub))));
  if (binder.get() != nullptr) AIBinder_markVintfStability(binder.get());
  return binder;
}

// The default implementation's answer to every method.
inline ::ndk::ScopedAStatus unknownTransaction() {
  return ::ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
