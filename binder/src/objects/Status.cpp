// The status API that servers and proxies use to build and inspect call results.
#include "objects/Status.h"

#include <errno.h>
#include <string.h>

#include <cstdlib>
#include <new>
#include <string>

#include "base/Export.h"

// Builds call results and takes them apart again. A status is an exception plus a code whose
// meaning depends on it: the service's own number for EX_SERVICE_SPECIFIC, a transport status for
// EX_TRANSACTION_FAILED. Each code getter answers only for its own exception and returns a neutral
// value otherwise. AStatus_newOk hands out one static object, the other results are allocated, and
// AStatus_delete tells them apart by address. For EX_NONE this constructor forces the code to 0
// and drops the message, so that an OK status carries neither.
AStatus::AStatus(binder_exception_t exception, int32_t code, const char* message)
    : exception_(exception), code_(exception == EX_NONE ? 0 : code) {
  if (exception != EX_NONE && message != nullptr) message_ = message;
}

namespace {

struct Name {
  int32_t value;
  const char* name;
};

// N comes from the array itself, so a table can grow without a length to keep in step. A value
// without a row gives null, which named turns into a bare number.
template <size_t N>
const char* lookUp(const Name (&names)[N], int32_t value) {
  for (const Name& n : names) {
    if (n.value == value) return n.name;
  }
  return nullptr;
}

// A status added to the API needs a row here to be shown by name; without one only its number
// appears.
constexpr Name kStatusNames[] = {
    {STATUS_OK, "STATUS_OK"},
    {STATUS_UNKNOWN_ERROR, "STATUS_UNKNOWN_ERROR"},
    {STATUS_NO_MEMORY, "STATUS_NO_MEMORY"},
    {STATUS_INVALID_OPERATION, "STATUS_INVALID_OPERATION"},
    {STATUS_BAD_VALUE, "STATUS_BAD_VALUE"},
    {STATUS_BAD_TYPE, "STATUS_BAD_TYPE"},
    {STATUS_NAME_NOT_FOUND, "STATUS_NAME_NOT_FOUND"},
    {STATUS_PERMISSION_DENIED, "STATUS_PERMISSION_DENIED"},
    {STATUS_NO_INIT, "STATUS_NO_INIT"},
    {STATUS_ALREADY_EXISTS, "STATUS_ALREADY_EXISTS"},
    {STATUS_DEAD_OBJECT, "STATUS_DEAD_OBJECT"},
    {STATUS_FAILED_TRANSACTION, "STATUS_FAILED_TRANSACTION"},
    {STATUS_BAD_INDEX, "STATUS_BAD_INDEX"},
    {STATUS_NOT_ENOUGH_DATA, "STATUS_NOT_ENOUGH_DATA"},
    {STATUS_WOULD_BLOCK, "STATUS_WOULD_BLOCK"},
    {STATUS_TIMED_OUT, "STATUS_TIMED_OUT"},
    {STATUS_UNKNOWN_TRANSACTION, "STATUS_UNKNOWN_TRANSACTION"},
    {STATUS_FDS_NOT_ALLOWED, "STATUS_FDS_NOT_ALLOWED"},
    {STATUS_UNEXPECTED_NULL, "STATUS_UNEXPECTED_NULL"},
};

constexpr Name kExceptionNames[] = {
    {EX_NONE, "EX_NONE"},
    {EX_SECURITY, "EX_SECURITY"},
    {EX_BAD_PARCELABLE, "EX_BAD_PARCELABLE"},
    {EX_ILLEGAL_ARGUMENT, "EX_ILLEGAL_ARGUMENT"},
    {EX_NULL_POINTER, "EX_NULL_POINTER"},
    {EX_ILLEGAL_STATE, "EX_ILLEGAL_STATE"},
    {EX_NETWORK_MAIN_THREAD, "EX_NETWORK_MAIN_THREAD"},
    {EX_UNSUPPORTED_OPERATION, "EX_UNSUPPORTED_OPERATION"},
    {EX_SERVICE_SPECIFIC, "EX_SERVICE_SPECIFIC"},
    {EX_PARCELABLE, "EX_PARCELABLE"},
    {EX_TRANSACTION_FAILED, "EX_TRANSACTION_FAILED"},
};

const char* exceptionName(binder_exception_t exception) {
  return lookUp(kExceptionNames, exception);
}

}  // namespace

namespace binder_host::internal {

// Expects a positive errno value; a negated one such as -EINVAL ends in the default. Several
// errors share a status, so the mapping cannot be reversed: running out of descriptors (EMFILE,
// ENFILE) reads like running out of memory, and a broken, reset or refused connection reads as a
// dead object.
binder_status_t statusFromErrno(int error) {
  switch (error) {
    case 0:
      return STATUS_OK;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      return STATUS_NO_MEMORY;
    case EBADF:
    case EINVAL:
      return STATUS_BAD_VALUE;
    case EPERM:
    case EACCES:
      return STATUS_PERMISSION_DENIED;
    case ENOENT:
      return STATUS_NAME_NOT_FOUND;
    case EAGAIN:
      return STATUS_WOULD_BLOCK;
    case ETIMEDOUT:
      return STATUS_TIMED_OUT;
    case EPIPE:
    case ECONNRESET:
    case ECONNREFUSED:
      return STATUS_DEAD_OBJECT;
    default:
      return STATUS_UNKNOWN_ERROR;
  }
}

// Null for a value without a row, so a caller has to be ready for it.
const char* statusName(binder_status_t status) { return lookUp(kStatusNames, status); }

}  // namespace binder_host::internal

namespace {

using binder_host::internal::statusName;

// For example "STATUS_BAD_VALUE" and -22 give "STATUS_BAD_VALUE (-22)", while a null name and 77
// give "77".
std::string named(const char* name, int32_t value) {
  std::string number = std::to_string(value);
  return name != nullptr ? std::string(name) + " (" + number + ")" : number;
}

}  // namespace

// A null status reads as OK everywhere below: nothing that receives one crashes.

namespace {

// Every OK status is this one object, which nothing ever changes or deletes: the result
// of a call that succeeded costs no allocation, on either side of the call.
// Its storage is static, so that telling it apart on delete is a comparison of addresses,
// with no look at whether it has been made yet.
alignas(AStatus) unsigned char gOkStorage[sizeof(AStatus)];

AStatus* sharedOk() {
  // Constructed in place on the first call, once even if threads race for it. Since it is not a
  // heap object, it must never reach delete.
  static AStatus* const ok = new (gOkStorage) AStatus(EX_NONE, 0, nullptr);
  return ok;
}

bool isSharedOk(const AStatus* status) {
  // Also right before sharedOk has first run: no status can have this address then. Null compares
  // unequal as well.
  return static_cast<const void*>(status) == static_cast<const void*>(gOkStorage);
}

}  // namespace

BINDER_API AStatus* AStatus_newOk(void) { return sharedOk(); }

BINDER_API AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
  return AStatus_fromExceptionCodeWithMessage(exception, nullptr);
}

// A transaction failure without a transport status of its own carries
// STATUS_FAILED_TRANSACTION, so that AStatus_getStatus never calls a failure OK.
BINDER_API AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception,
                                                         const char* message) {
  // Other exceptions get 0 here, EX_SERVICE_SPECIFIC included; a service's own number comes in
  // through AStatus_fromServiceSpecificError.
  const int32_t code = exception == EX_TRANSACTION_FAILED ? STATUS_FAILED_TRANSACTION : 0;
  return new AStatus(exception, code, message);
}

BINDER_API AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific) {
  return AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, nullptr);
}

BINDER_API AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                                const char* message) {
  // A serviceSpecific of 0 is still a failure, because AStatus_isOk looks at the exception and not
  // at the code.
  return new AStatus(EX_SERVICE_SPECIFIC, serviceSpecific, message);
}

BINDER_API AStatus* AStatus_fromStatus(binder_status_t status) {
  if (status == STATUS_OK) return AStatus_newOk();
  // The status comes back unchanged from AStatus_getStatus: STATUS_BAD_VALUE is stored as
  // EX_TRANSACTION_FAILED with code -22, and -22 is returned.
  return new AStatus(EX_TRANSACTION_FAILED, status, nullptr);
}

BINDER_API bool AStatus_isOk(const AStatus* status) {
  return status == nullptr || status->exception_ == EX_NONE;
}

BINDER_API binder_exception_t AStatus_getExceptionCode(const AStatus* status) {
  return status == nullptr ? EX_NONE : status->exception_;
}

BINDER_API int32_t AStatus_getServiceSpecificError(const AStatus* status) {
  // 0 can also be a service's own error number, so only the exception code tells the two cases
  // apart.
  if (status == nullptr || status->exception_ != EX_SERVICE_SPECIFIC) return 0;
  return status->code_;
}

BINDER_API binder_status_t AStatus_getStatus(const AStatus* status) {
  // STATUS_OK here means no transport failure, not success: an EX_ILLEGAL_ARGUMENT status gives it
  // too. AStatus_isOk is the test for success.
  if (status == nullptr || status->exception_ != EX_TRANSACTION_FAILED) return STATUS_OK;
  return status->code_;
}

BINDER_API const char* AStatus_getMessage(const AStatus* status) {
  // The text belongs to the status and goes with it; the caller must not free it, unlike a
  // description.
  return status == nullptr ? "" : status->message_.c_str();
}

// "OK", or for example "EX_SERVICE_SPECIFIC (-8): error 42: out of range" and
// "EX_TRANSACTION_FAILED (-129): STATUS_BAD_VALUE (-22)".
BINDER_API const char* AStatus_getDescription(const AStatus* status) {
  std::string text;
  if (AStatus_isOk(status)) {
    text = "OK";
  } else {
    // The parts are added in a fixed order: exception, code where it has a meaning, message if
    // there is one. An EX_ILLEGAL_STATE status with the message "closed" has no code part, so its
    // name and number are followed directly by ": closed".
    text = named(exceptionName(status->exception_), status->exception_);
    if (status->exception_ == EX_SERVICE_SPECIFIC) {
      text += ": error " + std::to_string(status->code_);
    } else if (status->exception_ == EX_TRANSACTION_FAILED) {
      text += ": " + named(statusName(status->code_), status->code_);
    }
    if (!status->message_.empty()) text += ": " + status->message_;
  }
  // The caller gets a copy of its own, independent of the status, and returns it through
  // AStatus_deleteDescription. strdup allocates with malloc, so free has to release it, not
  // delete.
  return ::strdup(text.c_str());
}

BINDER_API void AStatus_deleteDescription(const char* description) {
  std::free(const_cast<char*>(description));
}

BINDER_API void AStatus_delete(AStatus* status) {
  // The shared OK object may be passed here any number of times, by any holder; deleting null does
  // nothing.
  if (!isSharedOk(status)) delete status;
}
