// Binder objects and classes: reference counting, weak handles, class association, death
// links and the record of class definitions. Local objects are made in calls/LocalBinder.cpp.
#include "objects/Binder.h"

#include <android/binder_host.h>
#include <android/binder_stability.h>

#include <mutex>
#include <vector>

#include "base/Mutex.h"
#include "base/Export.h"

using binder_host::internal::DeathRecipientState;

namespace {

// Implements the shared lifetime of binder objects, plus C entry points that check for null and
// then forward to AIBinder's methods. Two counts drive an object's end: the last strong release
// runs onLastStrongRef and gives back the weak reference the strong ones shared, and the last weak
// release frees the memory. Weak handles hold only the second count and can win back a strong
// reference while the first is above zero. Class definitions go into one table under a mutex,
// which the host queries read by index.
std::atomic<size_t> gLiveBinders{0};

// Every class defined in this process, in order. Classes are never freed, so their
// descriptors stay valid for the life of the process; nor is the table, so that code
// running during exit still finds it.
struct ClassTable {
  binder_host::internal::Mutex mutex;
  std::vector<const AIBinder_Class*> classes BINDER_GUARDED_BY(mutex);
};

// Built on first use, and C++ runs the initializer once even when threads race to it, so a class
// defined from another file's static initializer finds the table ready.
ClassTable& classTable() {
  static ClassTable* table = new ClassTable();
  return *table;
}

}  // namespace

// Counts memory, not usefulness: an object whose strong references are gone still counts while a
// weak handle holds it. Relaxed order is enough because no other data depends on the number.
AIBinder::AIBinder() { gLiveBinders.fetch_add(1, std::memory_order_relaxed); }
AIBinder::~AIBinder() { gLiveBinders.fetch_sub(1, std::memory_order_relaxed); }
size_t AIBinder::liveCount() { return gLiveBinders.load(std::memory_order_relaxed); }

void AIBinder::decStrong() {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last reference. If
  // two threads drop a count of 2, one sees 2 and the other sees 1, and only the latter ends the
  // object. The acquire-release order lets it see what the other thread wrote before letting go.
  if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Must come before decWeak, which may delete this object; no member may be touched after that
    // call.
    onLastStrongRef();
    decWeak();  // the one weak reference that the strong ones held together
  }
}

bool AIBinder::tryIncStrong() {
  int32_t count = strong_.load(std::memory_order_relaxed);
  // Once the count has reached zero the object has ended and stays ended.
  while (count > 0) {
    // A failed exchange reloads count, so the loop tests for zero again. If count was read as 1
    // and another thread drops it to 0 first, the exchange fails and the result is false. A plain
    // increment would revive an ended object and make onLastStrongRef run twice.
    if (strong_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void AIBinder::decWeak() {
  // With one weak handle the count is 2: the last strong release leaves 1, and deleting the handle
  // frees the memory.
  if (weak_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// A weak handle holds a weak reference on its object.
struct AIBinder_Weak {
  // The caller must hold a reference on binder during this call, and binder must not be null;
  // AIBinder_Weak_new checks the latter.
  explicit AIBinder_Weak(AIBinder* binder) : binder_(binder) { binder_->incWeak(); }
  ~AIBinder_Weak() { binder_->decWeak(); }
  // A copied handle would release the same weak reference twice.
  AIBinder_Weak(const AIBinder_Weak&) = delete;
  AIBinder_Weak& operator=(const AIBinder_Weak&) = delete;

  AIBinder* const binder_;
};

// The handle an application holds; its links share the state.
struct AIBinder_DeathRecipient {
  explicit AIBinder_DeathRecipient(AIBinder_DeathRecipient_onBinderDied onBinderDied)
      : state_(std::make_shared<DeathRecipientState>(onBinderDied)) {}
  const std::shared_ptr<DeathRecipientState> state_;
};

// --- classes ------------------------------------------------------------------------

BINDER_API AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                                 AIBinder_Class_onCreate onCreate,
                                                 AIBinder_Class_onDestroy onDestroy,
                                                 AIBinder_Class_onTransact onTransact) {
  if (interfaceDescriptor == nullptr || onCreate == nullptr || onDestroy == nullptr ||
      onTransact == nullptr) {
    return nullptr;
  }
  auto* clazz = new AIBinder_Class(interfaceDescriptor, onCreate, onDestroy, onTransact);
  ClassTable& table = classTable();
  binder_host::internal::MutexGuard lock(table.mutex);
  // Descriptors are not compared: defining the same one twice gives two entries and two classes,
  // which a local object's associateClass tells apart by address.
  table.classes.push_back(clazz);
  return clazz;
}

BINDER_API void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump) {
  if (clazz != nullptr) clazz->onDump_ = onDump;
}

BINDER_API void AIBinder_Class_setHandleShellCommand(
    AIBinder_Class* clazz, AIBinder_handleShellCommand handleShellCommand) {
  if (clazz != nullptr) clazz->handleShellCommand_ = handleShellCommand;
}

BINDER_API const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz) {
  // The string belongs to the class, so the caller must not free it.
  return clazz == nullptr ? nullptr : clazz->descriptor_.c_str();
}

// --- objects --------------------------------------------------------------------------

BINDER_API bool AIBinder_isRemote(const AIBinder* binder) {
  return binder != nullptr && binder->isRemote();
}

BINDER_API bool AIBinder_isAlive(const AIBinder* binder) {
  return binder != nullptr && binder->isAlive();
}

BINDER_API void AIBinder_incStrong(AIBinder* binder) {
  if (binder != nullptr) binder->incStrong();
}

BINDER_API void AIBinder_decStrong(AIBinder* binder) {
  if (binder != nullptr) binder->decStrong();
}

BINDER_API int32_t AIBinder_debugGetRefCount(AIBinder* binder) {
  // Only a snapshot: other threads may change the count before the caller looks at it.
  return binder == nullptr ? -1 : binder->strongCount();
}

BINDER_API bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz) {
  return binder != nullptr && clazz != nullptr && binder->associateClass(clazz);
}

BINDER_API const AIBinder_Class* AIBinder_getClass(AIBinder* binder) {
  return binder == nullptr ? nullptr : binder->getClass();
}

BINDER_API void* AIBinder_getUserData(AIBinder* binder) {
  return binder == nullptr ? nullptr : binder->getUserData();
}

BINDER_API void AIBinder_markVintfStability(AIBinder* binder) {
  if (binder != nullptr) binder->markVintfStability();
}

// --- weak handles ---------------------------------------------------------------------

BINDER_API AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder) {
  return binder == nullptr ? nullptr : new AIBinder_Weak(binder);
}

BINDER_API void AIBinder_Weak_delete(AIBinder_Weak* weakBinder) { delete weakBinder; }

BINDER_API AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder) {
  // The handle's weak reference keeps the counter readable even after the object has ended. On
  // success the caller owns the new strong reference and must release it.
  if (weakBinder == nullptr || !weakBinder->binder_->tryIncStrong()) return nullptr;
  return weakBinder->binder_;
}

// --- death notification ---------------------------------------------------------------

BINDER_API AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
    AIBinder_DeathRecipient_onBinderDied onBinderDied) {
  return onBinderDied == nullptr ? nullptr : new AIBinder_DeathRecipient(onBinderDied);
}

BINDER_API void AIBinder_DeathRecipient_setOnUnlinked(
    AIBinder_DeathRecipient* recipient, AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
  // Links share this state, so the callback also applies to those made earlier.
  if (recipient != nullptr) recipient->state_->onUnlinked.store(onUnlinked);
}

BINDER_API void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
  // Set while the handle still leads to the state; a link that shares the state can still read the
  // flag after the handle is gone.
  if (recipient != nullptr) recipient->state_->deleted.store(true);
  delete recipient;
}

// Only remote objects die: a local object lives as long as someone holds it.
BINDER_API binder_status_t AIBinder_linkToDeath(AIBinder* binder,
                                                AIBinder_DeathRecipient* recipient, void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  // Passes the shared pointer itself, so that a link can become a co-owner of the state.
  return binder->linkToDeath(recipient->state_, cookie);
}

BINDER_API binder_status_t AIBinder_unlinkToDeath(AIBinder* binder,
                                                  AIBinder_DeathRecipient* recipient,
                                                  void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  // A raw pointer is enough here, as the recipient keeps the state alive during the call.
  return binder->unlinkToDeath(recipient->state_.get(), cookie);
}

// --- host queries ---------------------------------------------------------------------

BINDER_API bool ABinderHost_isVintfStable(const AIBinder* binder) {
  return binder != nullptr && binder->isVintfStable();
}

BINDER_API size_t ABinderHost_classDefinitionCount(void) {
  ClassTable& table = classTable();
  binder_host::internal::MutexGuard lock(table.mutex);
  return table.classes.size();
}

BINDER_API const char* ABinderHost_classDefinitionAt(size_t index) {
  ClassTable& table = classTable();
  binder_host::internal::MutexGuard lock(table.mutex);
  // The pointer stays usable after the lock is released because neither the class nor its
  // descriptor changes or goes away. With three classes, index 2 gives the last and index 3 gives
  // null.
  return index < table.classes.size() ? table.classes[index]->descriptor_.c_str() : nullptr;
}

BINDER_API size_t ABinderHost_liveBinderCount(void) { return AIBinder::liveCount(); }
