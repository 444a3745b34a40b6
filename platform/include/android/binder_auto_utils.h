// Owning handles of binder platform resources: each holds one resource and releases it
// when destroyed or given a new value.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

// glibc's assertion reporter. <assert.h> declares it only without NDEBUG, and the
// checks below must hold in every build type.
extern "C" void __assert(const char* assertion, const char* file, int line) noexcept
    __attribute__((__noreturn__));

namespace ndk {

// One strong reference on a binder object. Copies take references of their own. Not
// synchronised: one handle must not be changed by two threads at once.
class SpAIBinder {
 public:
  SpAIBinder() = default;
  // Adopts the reference; takes no new one.
  explicit SpAIBinder(AIBinder* binder) : binder_(binder) {}
  SpAIBinder(std::nullptr_t) : SpAIBinder() {}  // NOLINT: implicit like a pointer
  SpAIBinder(const SpAIBinder& other) { *this = other; }
  SpAIBinder(SpAIBinder&& other) noexcept : binder_(std::exchange(other.binder_, nullptr)) {}
  ~SpAIBinder() { set(nullptr); }

  SpAIBinder& operator=(const SpAIBinder& other) {
    if (this == &other) return *this;
    AIBinder_incStrong(other.binder_);
    set(other.binder_);
    return *this;
  }
  SpAIBinder& operator=(SpAIBinder&& other) noexcept {
    if (this != &other) set(std::exchange(other.binder_, nullptr));
    return *this;
  }

  AIBinder* get() const { return binder_; }

  // Releases the held reference and adopts binder's.
  void set(AIBinder* binder) {
    AIBinder* old = *const_cast<AIBinder* volatile*>(&binder_);
    if (old != nullptr) AIBinder_decStrong(old);
    if (old != *const_cast<AIBinder* volatile*>(&binder_)) {
      __assert("Race detected.", __FILE__, __LINE__);
    }
    binder_ = binder;
  }

  // Gives up the reference without releasing it.
  AIBinder* release() { return std::exchange(binder_, nullptr); }

  // Storage for a platform call that hands out a new reference. Releases the held one.
  AIBinder** getR() {
    set(nullptr);
    return &binder_;
  }

  bool operator==(const SpAIBinder& rhs) const { return binder_ == rhs.binder_; }
  bool operator!=(const SpAIBinder& rhs) const { return binder_ != rhs.binder_; }
  bool operator<(const SpAIBinder& rhs) const { return binder_ < rhs.binder_; }

 private:
  AIBinder* binder_ = nullptr;
};

namespace impl {

// The common part of the handles whose release also runs for the empty value.
template <typename T, void (*Release)(T), T kEmpty>
class ScopedAResource {
 public:
  explicit ScopedAResource(T value = kEmpty) : value_(value) {}
  ScopedAResource(ScopedAResource&& other) noexcept : value_(std::exchange(other.value_, kEmpty)) {}
  ScopedAResource& operator=(ScopedAResource&& other) noexcept {
    if (this != &other) set(std::exchange(other.value_, kEmpty));
    return *this;
  }
  ScopedAResource(const ScopedAResource&) = delete;
  ScopedAResource& operator=(const ScopedAResource&) = delete;
  ~ScopedAResource() { set(kEmpty); }

  T get() const { return value_; }
  // Releases the held value (also when empty) and holds the new one.
  void set(T value) {
    Release(value_);
    value_ = value;
  }
  T release() { return std::exchange(value_, kEmpty); }
  // Storage for a platform call that hands out a new object. Releases the held one.
  T* getR() {
    set(kEmpty);
    return &value_;
  }

 private:
  T value_;
};

}  // namespace impl

// A request or reply parcel.
class ScopedAParcel : public impl::ScopedAResource<AParcel*, AParcel_delete, nullptr> {
 public:
  using ScopedAResource::ScopedAResource;
};

// A weak binder reference.
class ScopedAIBinder_Weak
    : public impl::ScopedAResource<AIBinder_Weak*, AIBinder_Weak_delete, nullptr> {
 public:
  using ScopedAResource::ScopedAResource;
  SpAIBinder promote() const { return SpAIBinder(AIBinder_Weak_promote(get())); }
};

// A status object; the result of every interface method.
class ScopedAStatus : public impl::ScopedAResource<AStatus*, AStatus_delete, nullptr> {
 public:
  using ScopedAResource::ScopedAResource;

  static ScopedAStatus ok() { return ScopedAStatus(AStatus_newOk()); }
  static ScopedAStatus fromStatus(binder_status_t status) {
    return ScopedAStatus(AStatus_fromStatus(status));
  }
  static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
    return ScopedAStatus(AStatus_fromExceptionCode(exception));
  }
  static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception,
                                                    const char* message) {
    return ScopedAStatus(AStatus_fromExceptionCodeWithMessage(exception, message));
  }
  static ScopedAStatus fromServiceSpecificError(int32_t serviceSpecific) {
    return ScopedAStatus(AStatus_fromServiceSpecificError(serviceSpecific));
  }
  static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                           const char* message) {
    return ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, message));
  }

  // An empty handle counts as OK, as a null status does nowhere else: callers that
  // moved a status out keep a handle that compares as success.
  bool isOk() const { return get() == nullptr || AStatus_isOk(get()); }
  binder_exception_t getExceptionCode() const {
    return get() == nullptr ? EX_NONE : AStatus_getExceptionCode(get());
  }
  int32_t getServiceSpecificError() const {
    return get() == nullptr ? 0 : AStatus_getServiceSpecificError(get());
  }
  binder_status_t getStatus() const {
    return get() == nullptr ? STATUS_OK : AStatus_getStatus(get());
  }
  const char* getMessage() const { return get() == nullptr ? "" : AStatus_getMessage(get()); }
  std::string getDescription() const {
    if (get() == nullptr) return "Status(0, EX_NONE): ''";
    const char* d = AStatus_getDescription(get());
    std::string out = d == nullptr ? std::string() : std::string(d);
    AStatus_deleteDescription(d);
    return out;
  }
};

// One open file descriptor, closed when the handle is destroyed or set again. A failed
// close is logged and otherwise ignored; close is never retried, since the descriptor is
// gone after the first attempt even when it reports EINTR.
class ScopedFileDescriptor {
 public:
  explicit ScopedFileDescriptor(int fd = -1) : fd_(fd) {}  // adopts; a copy is spelled dup()
  ScopedFileDescriptor(ScopedFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFileDescriptor& operator=(ScopedFileDescriptor&& other) noexcept {
    if (this != &other) set(std::exchange(other.fd_, -1));
    return *this;
  }
  ScopedFileDescriptor(const ScopedFileDescriptor&) = delete;
  ScopedFileDescriptor& operator=(const ScopedFileDescriptor&) = delete;
  ~ScopedFileDescriptor() { set(-1); }

  int get() const { return fd_; }
  void set(int fd) {
    if (fd_ != -1 && ::close(fd_) != 0) {
      syslog(LOG_ERR, "Could not close FD %d: %s", fd_, strerror(errno));
    }
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

  // An independent descriptor of the same open file, or an empty handle when the
  // descriptor cannot be duplicated (errno tells why).
  ScopedFileDescriptor dup() const {
    return ScopedFileDescriptor(fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  }

  bool operator==(const ScopedFileDescriptor& rhs) const { return fd_ == rhs.fd_; }
  bool operator!=(const ScopedFileDescriptor& rhs) const { return fd_ != rhs.fd_; }

 private:
  int fd_;
};

}  // namespace ndk
