// Reaches a stub through a proxy inside one process. A binder of a second class object
// with the stub's descriptor is refused association with the interface's own class, so
// fromBinder gives a real proxy for it; its transaction callback forwards each request to
// the stub's binder and copies the reply back, so every call crosses two parcels exactly
// as it would cross processes.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <memory>

namespace cfgsvr_test {

// A new binder that forwards every transaction to target. Holds a strong reference on
// target for as long as it lives.
ndk::SpAIBinder forwardingBinder(const ndk::SpAIBinder& target);

// A proxy of interface I for an in-process object (a stub) through a forwarding binder.
template <typename I, typename Object>
std::shared_ptr<I> proxyThroughParcels(const std::shared_ptr<Object>& object) {
  return I::fromBinder(forwardingBinder(object->asBinder()));
}

}  // namespace cfgsvr_test
