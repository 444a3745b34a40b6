// Status objects: an exception code, the code that goes with it and a message.
#pragma once

#include <android/binder_status.h>

#include <string>

// An exception of EX_SERVICE_SPECIFIC carries a service-specific error and one of
// EX_TRANSACTION_FAILED a transport status, both in code_; other exceptions carry no code.
// EX_NONE carries neither a code nor a message.
struct AStatus {
  AStatus(binder_exception_t exception, int32_t code, const char* message);

  binder_exception_t exception_;
  int32_t code_;
  std::string message_;
};

namespace binder_host::internal {

// The one place that turns an errno of a failed system call into a status.
[[nodiscard]] binder_status_t statusFromErrno(int error);

// "STATUS_BAD_VALUE" for the known codes, null for the others.
const char* statusName(binder_status_t status);

}  // namespace binder_host::internal
