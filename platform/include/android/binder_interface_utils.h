// The object base of every interface object: single shared ownership created once
// (SharedRefBase), the operations all interface objects have (ICInterface), and the
// bases of stubs (BnCInterface) and proxies (BpCInterface).
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace ndk {

// Every object gets exactly one shared ownership, at its first ref(), and can reach it
// again from itself. Storage comes from malloc and goes back with free.
class SharedRefBase {
 public:
  SharedRefBase() = default;
  SharedRefBase(const SharedRefBase&) = delete;
  SharedRefBase& operator=(const SharedRefBase&) = delete;

  virtual ~SharedRefBase() {
    std::call_once(refOnce, [] {
      __assert("SharedRefBase: no ref created during lifetime", __FILE__, __LINE__);
    });
    if (ref() != nullptr) {
      __assert("SharedRefBase: destructed but still able to lock weak_ptr. Is this object "
               "double-owned?",
               __FILE__, __LINE__);
    }
    weakSelf.reset();
  }

  // A pointer that shares the object's one ownership, creating it on the first call;
  // empty once the last owner has let go.
  // weakSelf is written once, inside call_once, and read only after it: call_once orders
  // that write before every other caller's read, so concurrent first calls do not race.
  std::shared_ptr<SharedRefBase> ref() {
    std::shared_ptr<SharedRefBase> created;
    std::call_once(refOnce, [&] {
      // delete runs the virtual destructor, then the class-level operator delete (free)
      // on the address the object was allocated at.
      created.reset(this, [](SharedRefBase* object) { delete object; });
      weakSelf = created;
    });
    if (created != nullptr) return created;
    return weakSelf.lock();
  }

  template <typename CallingClass>
  std::shared_ptr<CallingClass> ref() {
    return std::static_pointer_cast<CallingClass>(ref());
  }

  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    T* t = new T(std::forward<Args>(args)...);
    return t->template ref<T>();
  }

  static void* operator new(size_t size) {
    void* p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();  // the one way out that leaves no object behind
    return p;
  }
// GCC pairs the free below with an operator new it inlined elsewhere and warns of a
// mismatch that is not there: this class allocates with malloc and releases with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
  static void operator delete(void* p) { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // Arrays of interface objects have no owner to give each element.
  static void* operator new[](size_t) = delete;
  static void operator delete[](void*) = delete;

 private:
  std::once_flag refOnce;
  std::weak_ptr<SharedRefBase> weakSelf;
};

// What every interface object has, proxy, stub or default implementation alike.
class ICInterface : public SharedRefBase {
 public:
  ICInterface() = default;
  ~ICInterface() override = default;

  virtual SpAIBinder asBinder() = 0;
  virtual bool isRemote() = 0;
  virtual binder_status_t dump(int /*fd*/, const char** /*args*/, uint32_t /*numArgs*/) {
    return STATUS_OK;
  }
  virtual binder_status_t handleShellCommand(int /*in*/, int /*out*/, int /*err*/,
                                             const char** /*argv*/, uint32_t /*argc*/) {
    return STATUS_OK;
  }

  // The implementation behind a local binder object of one of the library's classes;
  // empty for a null binder or one without user data.
  static std::shared_ptr<ICInterface> asInterface(AIBinder* binder);

  // The user data of a stub's binder object, and the class callbacks that reach it.
  class ICInterfaceData {
   public:
    std::shared_ptr<ICInterface> interface;

    static void* onCreate(void* args);
    static void onDestroy(void* userData);
    static binder_status_t onDump(AIBinder* binder, int fd, const char** args, uint32_t numArgs);
    static binder_status_t handleShellCommand(AIBinder* binder, int in, int out, int err,
                                              const char** argv, uint32_t argc);
  };
};

// The base of every stub: creates the stub's binder object on first use and hands out
// the same object while it lives. The stub holds that object weakly; the object, through
// its user data, holds the stub strongly.
template <typename INTERFACE>
class BnCInterface : public INTERFACE {
 public:
  BnCInterface() = default;
  ~BnCInterface() override = default;

  SpAIBinder asBinder() final;
  bool isRemote() final { return false; }

 protected:
  // Called with binderMutex held; must not call asBinder of the same stub.
  virtual SpAIBinder createBinder() = 0;

 private:
  std::mutex binderMutex;
  ScopedAIBinder_Weak weakBinder;  // guarded by binderMutex
};

// The base of every proxy: holds one strong reference to the binder object it calls.
template <typename INTERFACE>
class BpCInterface : public INTERFACE {
 public:
  explicit BpCInterface(const SpAIBinder& binder) : remote(binder) {}
  ~BpCInterface() override = default;

  SpAIBinder asBinder() final { return remote; }
  bool isRemote() final { return AIBinder_isRemote(remote.get()); }
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
    SpAIBinder held = remote;  // the call keeps its own reference
    return AIBinder_dump(held.get(), fd, args, numArgs);
  }

 protected:
  SpAIBinder remote;  // never changed after construction, so calls may share it
};

inline std::shared_ptr<ICInterface> ICInterface::asInterface(AIBinder* binder) {
  if (binder == nullptr) return nullptr;
  void* data = AIBinder_getUserData(binder);
  if (data == nullptr) return nullptr;
  return static_cast<ICInterfaceData*>(data)->interface;
}

inline void* ICInterface::ICInterfaceData::onCreate(void* args) {
  std::shared_ptr<ICInterface> interface = static_cast<ICInterface*>(args)->ref<ICInterface>();
  return new ICInterfaceData{std::move(interface)};
}

inline void ICInterface::ICInterfaceData::onDestroy(void* userData) {
  delete static_cast<ICInterfaceData*>(userData);
}

inline binder_status_t ICInterface::ICInterfaceData::onDump(AIBinder* binder, int fd,
                                                            const char** args, uint32_t numArgs) {
  std::shared_ptr<ICInterface> interface = asInterface(binder);
  if (interface == nullptr) return STATUS_DEAD_OBJECT;
  return interface->dump(fd, args, numArgs);
}

inline binder_status_t ICInterface::ICInterfaceData::handleShellCommand(
    AIBinder* binder, int in, int out, int err, const char** argv, uint32_t argc) {
  std::shared_ptr<ICInterface> interface = asInterface(binder);
  if (interface == nullptr) return STATUS_DEAD_OBJECT;
  return interface->handleShellCommand(in, out, err, argv, argc);
}

template <typename INTERFACE>
SpAIBinder BnCInterface<INTERFACE>::asBinder() {
  std::lock_guard<std::mutex> lock(binderMutex);
  SpAIBinder binder;
  if (weakBinder.get() != nullptr) binder = weakBinder.promote();
  if (binder.get() == nullptr) {
    binder = createBinder();
    weakBinder.set(AIBinder_Weak_new(binder.get()));
  }
  return binder;
}

}  // namespace ndk
