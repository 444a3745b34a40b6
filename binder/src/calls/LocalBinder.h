// Local objects: binders that this process implements through a class, and how a
// transaction reaches one.
#pragma once

#include <android/binder_ibinder.h>

#include <string>

#include "objects/Binder.h"

namespace binder_host::internal {

// An object of this process, implemented by its class's callbacks.
class LocalBinder final : public AIBinder {
 public:
  LocalBinder(const AIBinder_Class* clazz, void* userData) : class_(clazz), userData_(userData) {}

  bool isRemote() const override { return false; }
  bool isAlive() const override { return true; }
  const AIBinder_Class* getClass() const override { return class_; }
  // A local object keeps the class it was made with: only that very class object matches.
  bool associateClass(const AIBinder_Class* clazz) override { return clazz == class_; }
  void* getUserData() const override { return userData_; }
  const std::string& interfaceDescriptor() const override { return class_->descriptor_; }
  [[nodiscard]] binder_status_t deliver(transaction_code_t code, AParcel* request, AParcel* reply,
                                        binder_flags_t flags) override;

 private:
  ~LocalBinder() override = default;
  void onLastStrongRef() override { class_->onDestroy_(userData_); }

  const AIBinder_Class* const class_;
  void* const userData_;
};

}  // namespace binder_host::internal
