// The status API that servers and proxies use to build and inspect call results.
#include "Status.h"

#include <errno.h>
#include <string.h>

#include <cstdlib>
#include <string>

#include "Export.h"

// Holds the outcome of a call as an exception code, one number and an optional message, and turns
// errno values and codes into statuses and readable names. The AStatus_from functions all end in
// this constructor, which reduces EX_NONE to a plain OK by zeroing the number and dropping the
// message. The single field code_ has two meanings: a service-specific error under
// EX_SERVICE_SPECIFIC and a transport status under EX_TRANSACTION_FAILED. The getters therefore
// look at exception_ before they hand the number out.
AStatus::AStatus(binder_exception_t exception, int32_t code, const char* message)
    : exception_(exception), code_(exception == EX_NONE ? 0 : code) {
  if (exception != EX_NONE && message != nullptr) message_ = message;
}

namespace binder_host::internal {

// Takes a positive errno, as the system sets it; a negated one falls through to
// STATUS_UNKNOWN_ERROR. Several errors share a status, so the original errno can't be recovered
// from the result.
binder_status_t statusFromErrno(int error) {
  switch (error) {
    case 0:
      return STATUS_OK;
    case ENOMEM:
    // Running out of descriptors, in the process or system-wide, is reported like running out of
    // memory.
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
    // A peer that closed, reset or refused the connection counts as a dead object, so callers see
    // one status for all three.
    case EPIPE:
    case ECONNRESET:
    case ECONNREFUSED:
      return STATUS_DEAD_OBJECT;
    default:
      return STATUS_UNKNOWN_ERROR;
  }
}

// Gives null for a code outside the list, which named() turns into the bare number. A status added
// to the enum needs a case here to appear by name.
const char* statusName(binder_status_t status) {
  switch (status) {
    case STATUS_OK: return "STATUS_OK";
    case STATUS_UNKNOWN_ERROR: return "STATUS_UNKNOWN_ERROR";
    case STATUS_NO_MEMORY: return "STATUS_NO_MEMORY";
    case STATUS_INVALID_OPERATION: return "STATUS_INVALID_OPERATION";
    case STATUS_BAD_VALUE: return "STATUS_BAD_VALUE";
    case STATUS_BAD_TYPE: return "STATUS_BAD_TYPE";
    case STATUS_NAME_NOT_FOUND: return "STATUS_NAME_NOT_FOUND";
    case STATUS_PERMISSION_DENIED: return "STATUS_PERMISSION_DENIED";
    case STATUS_NO_INIT: return "STATUS_NO_INIT";
    case STATUS_ALREADY_EXISTS: return "STATUS_ALREADY_EXISTS";
    case STATUS_DEAD_OBJECT: return "STATUS_DEAD_OBJECT";
    case STATUS_FAILED_TRANSACTION: return "STATUS_FAILED_TRANSACTION";
    case STATUS_BAD_INDEX: return "STATUS_BAD_INDEX";
    case STATUS_NOT_ENOUGH_DATA: return "STATUS_NOT_ENOUGH_DATA";
    case STATUS_WOULD_BLOCK: return "STATUS_WOULD_BLOCK";
    case STATUS_TIMED_OUT: return "STATUS_TIMED_OUT";
    case STATUS_UNKNOWN_TRANSACTION: return "STATUS_UNKNOWN_TRANSACTION";
    case STATUS_FDS_NOT_ALLOWED: return "STATUS_FDS_NOT_ALLOWED";
    case STATUS_UNEXPECTED_NULL: return "STATUS_UNEXPECTED_NULL";
    default: return nullptr;
  }
}

}  // namespace binder_host::internal

namespace {

using binder_host::internal::statusName;

const char* exceptionName(binder_exception_t exception) {
  switch (exception) {
    case EX_NONE: return "EX_NONE";
    case EX_SECURITY: return "EX_SECURITY";
    case EX_BAD_PARCELABLE: return "EX_BAD_PARCELABLE";
    case EX_ILLEGAL_ARGUMENT: return "EX_ILLEGAL_ARGUMENT";
    case EX_NULL_POINTER: return "EX_NULL_POINTER";
    case EX_ILLEGAL_STATE: return "EX_ILLEGAL_STATE";
    case EX_NETWORK_MAIN_THREAD: return "EX_NETWORK_MAIN_THREAD";
    case EX_UNSUPPORTED_OPERATION: return "EX_UNSUPPORTED_OPERATION";
    case EX_SERVICE_SPECIFIC: return "EX_SERVICE_SPECIFIC";
    case EX_PARCELABLE: return "EX_PARCELABLE";
    case EX_TRANSACTION_FAILED: return "EX_TRANSACTION_FAILED";
    default: return nullptr;
  }
}

// Formats a code for descriptions: ("EX_SECURITY", -1) gives "EX_SECURITY (-1)", and (null, -200)
// gives "-200". The null test must stay, since a std::string can't be built from a null pointer.
std::string named(const char* name, int32_t value) {
  std::string number = std::to_string(value);
  return name != nullptr ? std::string(name) + " (" + number + ")" : number;
}

}  // namespace

// A null status reads as OK everywhere below: nothing that receives one crashes.

BINDER_API AStatus* AStatus_newOk(void) { return new AStatus(EX_NONE, 0, nullptr); }

BINDER_API AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
  return AStatus_fromExceptionCodeWithMessage(exception, nullptr);
}

// A transaction failure without a transport status of its own carries
// STATUS_FAILED_TRANSACTION, so that AStatus_getStatus never calls a failure OK.
BINDER_API AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception,
                                                         const char* message) {
  // Other exceptions store 0, so EX_SERVICE_SPECIFIC created this way reads back as error 0.
  const int32_t code = exception == EX_TRANSACTION_FAILED ? STATUS_FAILED_TRANSACTION : 0;
  return new AStatus(exception, code, message);
}

BINDER_API AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific) {
  return AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, nullptr);
}

BINDER_API AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                               const char* message) {
  return new AStatus(EX_SERVICE_SPECIFIC, serviceSpecific, message);
}

BINDER_API AStatus* AStatus_fromStatus(binder_status_t status) {
  // Without this branch STATUS_OK would become a failed transaction whose transport status says
  // OK.
  if (status == STATUS_OK) return AStatus_newOk();
  return new AStatus(EX_TRANSACTION_FAILED, status, nullptr);
}

BINDER_API bool AStatus_isOk(const AStatus* status) {
  return status == nullptr || status->exception_ == EX_NONE;
}

BINDER_API binder_exception_t AStatus_getExceptionCode(const AStatus* status) {
  return status == nullptr ? EX_NONE : status->exception_;
}

BINDER_API int32_t AStatus_getServiceSpecificError(const AStatus* status) {
  // The exception test keeps a transport status such as -22 from being read as a service's own
  // error.
  if (status == nullptr || status->exception_ != EX_SERVICE_SPECIFIC) return 0;
  return status->code_;
}

BINDER_API binder_status_t AStatus_getStatus(const AStatus* status) {
  // Likewise, service-specific error 42 must not come out as a transport status.
  if (status == nullptr || status->exception_ != EX_TRANSACTION_FAILED) return STATUS_OK;
  return status->code_;
}

BINDER_API const char* AStatus_getMessage(const AStatus* status) {
  return status == nullptr ? "" : status->message_.c_str();
}

// "OK", or for example "EX_SERVICE_SPECIFIC (-8): error 42: out of range" and
// "EX_TRANSACTION_FAILED (-129): STATUS_BAD_VALUE (-22)".
BINDER_API const char* AStatus_getDescription(const AStatus* status) {
  std::string text;
  // AStatus_isOk also accepts null, so the else branch can dereference status.
  if (AStatus_isOk(status)) {
    text = "OK";
  } else {
    text = named(exceptionName(status->exception_), status->exception_);
    if (status->exception_ == EX_SERVICE_SPECIFIC) {
      text += ": error " + std::to_string(status->code_);
    } else if (status->exception_ == EX_TRANSACTION_FAILED) {
      text += ": " + named(statusName(status->code_), status->code_);
    }
    // The message comes last, whatever the exception: EX_ILLEGAL_ARGUMENT with "bad id" gives
    // "EX_ILLEGAL_ARGUMENT (-3): bad id".
    if (!status->message_.empty()) text += ": " + status->message_;
  }
  // The copy outlives both text and the status. strdup allocates with malloc, which is why
  // AStatus_deleteDescription uses free and not delete; the two must change together.
  return ::strdup(text.c_str());
}

BINDER_API void AStatus_deleteDescription(const char* description) {
  std::free(const_cast<char*>(description));
}

BINDER_API void AStatus_delete(AStatus* status) { delete status; }
