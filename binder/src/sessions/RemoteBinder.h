// An object of the peer process, reached through a session.
#pragma once

#include <android/binder_ibinder.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Mutex.h"
#include "objects/Binder.h"

namespace binder_host::internal {

class Session;

class RemoteBinder final : public AIBinder {
 public:
  RemoteBinder(std::shared_ptr<Session> session, uint64_t handle, std::string descriptor,
               bool vintfStable);

  bool isRemote() const override { return true; }
  bool isAlive() const override;
  const AIBinder_Class* getClass() const override {
    return class_.load(std::memory_order_acquire);
  }
  // Only a class of the descriptor its reference brought, and only the first such class.
  bool associateClass(const AIBinder_Class* clazz) override;
  void* getUserData() const override { return nullptr; }
  const std::string& interfaceDescriptor() const override { return descriptor_; }
  bool isVintfStable() const override { return vintfStable_; }
  [[nodiscard]] binder_status_t deliver(transaction_code_t code, AParcel* request, AParcel* reply,
                                        binder_flags_t flags) override;

  Session* session() const { return session_.get(); }
  uint64_t handle() const { return handle_; }

  [[nodiscard]] binder_status_t linkToDeath(const std::shared_ptr<DeathRecipientState>& recipient,
                                            void* cookie) override;
  [[nodiscard]] binder_status_t unlinkToDeath(const DeathRecipientState* recipient,
                                              void* cookie) override;
  // The session broke: tell every link, on the session's deferred work.
  void died();

  // References the peer has sent us for this object since it was made; given back in one
  // release when it ends. Guarded by the session's mutex.
  uint32_t received_ = 0;

 private:
  struct Link {
    std::shared_ptr<DeathRecipientState> recipient;
    void* cookie;
  };
  ~RemoteBinder() override;
  void onLastStrongRef() override;
  // Ends the links: onBinderDied first when the object died, then onUnlinked.
  static void endLinks(std::vector<Link> links, bool died);

  const std::shared_ptr<Session> session_;
  const uint64_t handle_;
  const std::string descriptor_;
  const bool vintfStable_;
  std::atomic<const AIBinder_Class*> class_{nullptr};
  Mutex linksMutex_;
  std::vector<Link> links_ BINDER_GUARDED_BY(linksMutex_);
  bool dead_ BINDER_GUARDED_BY(linksMutex_) = false;
};

}  // namespace binder_host::internal
