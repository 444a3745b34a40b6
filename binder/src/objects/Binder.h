// Binder objects: the reference-counted base that every AIBinder is, and the class that a
// local object is implemented by. The kinds of object live with the way each delivers a
// transaction: a local one (calls/LocalBinder.h) through its class's callbacks, a remote
// one (one that stands for an object of another process) through its session.
#pragma once

#include <android/binder_ibinder.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace binder_host::internal {

// Shared by the death recipient handle and every link made with it, so a notification in
// flight never outlives the callbacks it calls.
struct DeathRecipientState {
  explicit DeathRecipientState(AIBinder_DeathRecipient_onBinderDied died) : onBinderDied(died) {}
  const AIBinder_DeathRecipient_onBinderDied onBinderDied;
  std::atomic<AIBinder_DeathRecipient_onBinderUnlinked> onUnlinked{nullptr};
  std::atomic<bool> deleted{false};
};

}  // namespace binder_host::internal

struct AIBinder_Class {
  AIBinder_Class(const char* descriptor, AIBinder_Class_onCreate onCreate,
                 AIBinder_Class_onDestroy onDestroy, AIBinder_Class_onTransact onTransact)
      : descriptor_(descriptor),
        onCreate_(onCreate),
        onDestroy_(onDestroy),
        onTransact_(onTransact) {}

  const std::string descriptor_;  // a copy: the defining library may be unloaded
  const AIBinder_Class_onCreate onCreate_;
  const AIBinder_Class_onDestroy onDestroy_;
  const AIBinder_Class_onTransact onTransact_;
  // Set once, while the class is being defined, before any object of it exists.
  AIBinder_onDump onDump_ = nullptr;
  AIBinder_handleShellCommand handleShellCommand_ = nullptr;
};

// Strong references keep the object alive; weak ones keep only its memory. All the strong
// references together hold one weak reference, so the memory goes with the last of both.
struct AIBinder {
 public:
  AIBinder(const AIBinder&) = delete;
  AIBinder& operator=(const AIBinder&) = delete;

  void incStrong() { strong_.fetch_add(1, std::memory_order_relaxed); }
  void decStrong();
  // A strong reference unless the object has already ended.
  bool tryIncStrong();
  void incWeak() { weak_.fetch_add(1, std::memory_order_relaxed); }
  void decWeak();
  int32_t strongCount() const { return strong_.load(std::memory_order_relaxed); }

  virtual bool isRemote() const = 0;
  virtual bool isAlive() const = 0;
  virtual const AIBinder_Class* getClass() const = 0;
  virtual bool associateClass(const AIBinder_Class* clazz) = 0;
  virtual void* getUserData() const = 0;

  // Delivers a transaction whose request has passed the runtime's checks. The request is
  // positioned at 0; the reply is empty. Called only from the dispatch in Transaction.cpp.
  [[nodiscard]] virtual binder_status_t deliver(transaction_code_t code, AParcel* request,
                                                AParcel* reply, binder_flags_t flags) = 0;

  // The interface descriptor a peer learns with a reference to this object: the class's
  // for a local object, the one its reference brought for a remote one.
  virtual const std::string& interfaceDescriptor() const = 0;

  // Death links: only an object of another process dies, so a local object refuses them.
  [[nodiscard]] virtual binder_status_t linkToDeath(
      const std::shared_ptr<binder_host::internal::DeathRecipientState>& /*recipient*/,
      void* /*cookie*/) {
    return STATUS_INVALID_OPERATION;
  }
  [[nodiscard]] virtual binder_status_t unlinkToDeath(
      const binder_host::internal::DeathRecipientState* /*recipient*/, void* /*cookie*/) {
    return STATUS_INVALID_OPERATION;
  }

  void markVintfStability() { vintfStable_.store(true, std::memory_order_relaxed); }
  virtual bool isVintfStable() const { return vintfStable_.load(std::memory_order_relaxed); }

  static size_t liveCount();

 protected:
  AIBinder();
  virtual ~AIBinder();
  // Runs once, when the last strong reference goes.
  virtual void onLastStrongRef() = 0;

 private:
  std::atomic<int32_t> strong_{1};
  std::atomic<int32_t> weak_{1};
  std::atomic<bool> vintfStable_{false};
};

namespace binder_host::internal {

// One strong reference, released when the holder goes.
class StrongRef {
 public:
  StrongRef() = default;
  // Takes a new reference on binder (which may be null).
  static StrongRef share(AIBinder* binder) {
    if (binder != nullptr) binder->incStrong();
    return StrongRef(binder);
  }
  // Takes over a reference the caller holds.
  static StrongRef adopt(AIBinder* binder) { return StrongRef(binder); }
  AIBinder* release() { return std::exchange(binder_, nullptr); }
  StrongRef(StrongRef&& other) noexcept : binder_(std::exchange(other.binder_, nullptr)) {}
  StrongRef& operator=(StrongRef&& other) noexcept {
    if (this != &other) {
      reset();
      binder_ = std::exchange(other.binder_, nullptr);
    }
    return *this;
  }
  StrongRef(const StrongRef&) = delete;
  StrongRef& operator=(const StrongRef&) = delete;
  ~StrongRef() { reset(); }

  AIBinder* get() const { return binder_; }
  void reset() {
    if (AIBinder* b = std::exchange(binder_, nullptr); b != nullptr) b->decStrong();
  }

 private:
  explicit StrongRef(AIBinder* binder) : binder_(binder) {}
  AIBinder* binder_ = nullptr;
};

}  // namespace binder_host::internal
