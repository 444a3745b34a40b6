// The gmock implementations of the three interfaces, a scope for an interface's default
// implementation, and a failing status as an implementation would give it.
#pragma once

#include <InterfaceMocks.h>
#include <android/binder_auto_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace cfgsvr_test {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using ndk::ScopedAStatus;

// Saves an interface's process-wide default implementation and puts it back, so a test
// may install one without leaking it into the next test of the same process.
template <typename I>
class DefaultImplScope {
 public:
  DefaultImplScope() : saved_(std::atomic_load(&I::default_impl)) {
    std::atomic_store(&I::default_impl, std::shared_ptr<I>());
  }
  ~DefaultImplScope() { std::atomic_store(&I::default_impl, saved_); }
  DefaultImplScope(const DefaultImplScope&) = delete;
  DefaultImplScope& operator=(const DefaultImplScope&) = delete;

 private:
  std::shared_ptr<I> saved_;
};

// A status with a service-specific error, as an implementation would fail.
inline ScopedAStatus serviceError(int32_t code) {
  return ScopedAStatus::fromServiceSpecificError(code);
}

}  // namespace cfgsvr_test
