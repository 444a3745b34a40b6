// Helpers of the runtime's tests: owning handles for the C API's objects and descriptors,
// a leak check and a test class whose behaviour each test sets. What a descriptor's state
// is comes from tests/support, which the runtime's tests link without the interface library.
#pragma once

#include <Descriptors.h>
#include <LeakCheckedTest.h>
#include <android/binder_host.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace binder_test {

struct ParcelDeleter {
  void operator()(AParcel* p) const { AParcel_delete(p); }
};
using Parcel = std::unique_ptr<AParcel, ParcelDeleter>;
inline Parcel newParcel() { return Parcel(AParcel_create()); }

struct BinderDeleter {
  void operator()(AIBinder* b) const { AIBinder_decStrong(b); }
};
using Binder = std::unique_ptr<AIBinder, BinderDeleter>;

struct StatusDeleter {
  void operator()(AStatus* s) const { AStatus_delete(s); }
};
using Status = std::unique_ptr<AStatus, StatusDeleter>;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

inline Fd newMemfd() { return Fd(cfgsvr_test::newMemfd("binder-test")); }

using cfgsvr_test::openDescriptorCount;
using cfgsvr_test::sameFile;

inline bool isCloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Every test leaves no descriptor, parcel or binder behind.
class RuntimeTest : public cfgsvr_test::LeakCheckedTest {};

// Words our writers would never put together, written one by one.
inline Parcel parcelOfWords(const std::vector<int32_t>& words) {
  Parcel p = newParcel();
  for (int32_t w : words) AParcel_writeInt32(p.get(), w);
  AParcel_setDataPosition(p.get(), 0);
  return p;
}

// The user data of a test object: what its callbacks do and what happened to it.
struct TestObject {
  std::function<binder_status_t(transaction_code_t, const AParcel*, AParcel*)> onTransact;
  std::function<binder_status_t(int, const char**, uint32_t)> onDump;
  int calls = 0;
  int destroyed = 0;
};

inline void* testCreate(void* args) { return args; }
inline void testDestroy(void* userData) { ++static_cast<TestObject*>(userData)->destroyed; }
inline binder_status_t testTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                                    AParcel* out) {
  auto* object = static_cast<TestObject*>(AIBinder_getUserData(binder));
  ++object->calls;
  return object->onTransact ? object->onTransact(code, in, out) : STATUS_OK;
}
inline binder_status_t testDump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
  auto* object = static_cast<TestObject*>(AIBinder_getUserData(binder));
  return object->onDump ? object->onDump(fd, args, numArgs) : STATUS_OK;
}

// A new class of the given descriptor; every call defines another class object.
inline AIBinder_Class* defineTestClass(const char* descriptor) {
  AIBinder_Class* clazz = AIBinder_Class_define(descriptor, testCreate, testDestroy, testTransact);
  AIBinder_Class_setOnDump(clazz, testDump);
  return clazz;
}

// The class most tests use, defined once.
inline const AIBinder_Class* testClass() {
  static AIBinder_Class* clazz = defineTestClass("binder.test.IThing");
  return clazz;
}

inline Binder newTestBinder(TestObject* object, const AIBinder_Class* clazz = testClass()) {
  return Binder(AIBinder_new(clazz, object));
}

}  // namespace binder_test
