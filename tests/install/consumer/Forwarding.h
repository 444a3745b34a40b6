// Reaches a stub through a proxy inside one process. A binder of a second class object
// with the stub's descriptor cannot be associated with the interface's own class, so
// fromBinder gives a real proxy for it; its transaction callback forwards each request to
// the stub's binder and copies the reply back, so every call crosses two parcels as it
// would cross processes. Header-only: each check is a program of one source.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace consumer {
namespace internal {

// The user data of a forwarding binder: a strong reference on the target.
inline void* onForwardingCreate(void* args) {
  return new ndk::SpAIBinder(*static_cast<const ndk::SpAIBinder*>(args));
}
inline void onForwardingDestroy(void* userData) { delete static_cast<ndk::SpAIBinder*>(userData); }

// The request is read from its current position, past what the runtime has already
// consumed of its header; the target's own prepared transaction supplies a fresh header.
inline binder_status_t onForwardingTransact(AIBinder* binder, transaction_code_t code,
                                            const AParcel* in, AParcel* out) {
  const ndk::SpAIBinder& target = *static_cast<ndk::SpAIBinder*>(AIBinder_getUserData(binder));
  ndk::ScopedAParcel request;
  if (binder_status_t s = AIBinder_prepareTransaction(target.get(), request.getR());
      s != STATUS_OK) {
    return s;
  }
  const int32_t start = AParcel_getDataPosition(in);
  if (binder_status_t s =
          AParcel_appendFrom(in, request.get(), start, AParcel_getDataSize(in) - start);
      s != STATUS_OK) {
    return s;
  }
  AParcel* sent = request.release();  // transact takes the request in every case
  ndk::ScopedAParcel reply;
  if (binder_status_t s = AIBinder_transact(target.get(), code, &sent, reply.getR(), 0);
      s != STATUS_OK) {
    return s;
  }
  return AParcel_appendFrom(reply.get(), out, 0, AParcel_getDataSize(reply.get()));
}

// One forwarding class per descriptor, defined on first use and kept for the process:
// the table is never destroyed, so it still points at its classes after static
// destructors have run.
inline const AIBinder_Class* forwardingClass(const char* descriptor) {
  static std::mutex mutex;
  static auto* classes = new std::map<std::string, AIBinder_Class*>;
  std::lock_guard<std::mutex> lock(mutex);
  AIBinder_Class*& clazz = (*classes)[descriptor];
  if (clazz == nullptr) {
    clazz = AIBinder_Class_define(descriptor, onForwardingCreate, onForwardingDestroy,
                                  onForwardingTransact);
  }
  return clazz;
}

}  // namespace internal

// A new binder of target's descriptor that forwards every transaction to target and holds
// a strong reference on it while it lives. Empty when target has no class.
inline ndk::SpAIBinder forwardingBinder(const ndk::SpAIBinder& target) {
  const AIBinder_Class* targetClass = AIBinder_getClass(target.get());
  if (targetClass == nullptr) return ndk::SpAIBinder();
  const AIBinder_Class* clazz =
      internal::forwardingClass(AIBinder_Class_getDescriptor(targetClass));
  return ndk::SpAIBinder(AIBinder_new(clazz, const_cast<ndk::SpAIBinder*>(&target)));
}

// A proxy of interface I that reaches object (a stub of this process) through parcels.
template <typename I, typename Object>
std::shared_ptr<I> throughParcels(const std::shared_ptr<Object>& object) {
  return I::fromBinder(forwardingBinder(object->asBinder()));
}

}  // namespace consumer
