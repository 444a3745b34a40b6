// Status codes, exception codes and status objects of the binder C API.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Low-level transport and parcel status, as returned by every AParcel_* and AIBinder_* call.
enum {
  STATUS_OK = 0,
  STATUS_UNKNOWN_ERROR = (-2147483647 - 1),
  STATUS_NO_MEMORY = -12,
  STATUS_INVALID_OPERATION = -38,
  STATUS_BAD_VALUE = -22,
  STATUS_BAD_TYPE = (STATUS_UNKNOWN_ERROR + 1),
  STATUS_NAME_NOT_FOUND = -2,
  STATUS_PERMISSION_DENIED = -1,
  STATUS_NO_INIT = -19,
  STATUS_ALREADY_EXISTS = -17,
  STATUS_DEAD_OBJECT = -32,
  STATUS_FAILED_TRANSACTION = (STATUS_UNKNOWN_ERROR + 2),
  STATUS_BAD_INDEX = -75,
  STATUS_NOT_ENOUGH_DATA = -61,
  STATUS_WOULD_BLOCK = -11,
  STATUS_TIMED_OUT = -110,
  STATUS_UNKNOWN_TRANSACTION = -74,
  STATUS_FDS_NOT_ALLOWED = (STATUS_UNKNOWN_ERROR + 7),
  STATUS_UNEXPECTED_NULL = (STATUS_UNKNOWN_ERROR + 8),
};
typedef int32_t binder_status_t;

// Exception codes carried by a status object across a transaction.
enum {
  EX_NONE = 0,
  EX_SECURITY = -1,
  EX_BAD_PARCELABLE = -2,
  EX_ILLEGAL_ARGUMENT = -3,
  EX_NULL_POINTER = -4,
  EX_ILLEGAL_STATE = -5,
  EX_NETWORK_MAIN_THREAD = -6,
  EX_UNSUPPORTED_OPERATION = -7,
  EX_SERVICE_SPECIFIC = -8,
  EX_PARCELABLE = -9,
  EX_TRANSACTION_FAILED = -129,
};
typedef int32_t binder_exception_t;

// The result of a call: an exception code, a service-specific error, a transport status
// and an optional message. Owned by whoever receives the pointer; freed with AStatus_delete.
struct AStatus;
typedef struct AStatus AStatus;

AStatus* AStatus_newOk(void);
AStatus* AStatus_fromExceptionCode(binder_exception_t exception);
AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception, const char* message);
AStatus* AStatus_fromServiceSpecificError(int32_t serviceSpecific);
AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t serviceSpecific, const char* message);
// STATUS_OK gives an OK status; any other code a status with EX_TRANSACTION_FAILED
// that carries the code.
AStatus* AStatus_fromStatus(binder_status_t status);

bool AStatus_isOk(const AStatus* status);
binder_exception_t AStatus_getExceptionCode(const AStatus* status);
// The service-specific error when the exception is EX_SERVICE_SPECIFIC, else 0.
int32_t AStatus_getServiceSpecificError(const AStatus* status);
// The transport status when the exception is EX_TRANSACTION_FAILED, else STATUS_OK.
binder_status_t AStatus_getStatus(const AStatus* status);
// The message, or an empty string; valid while the status lives.
const char* AStatus_getMessage(const AStatus* status);
// A readable description, to be freed with AStatus_deleteDescription.
const char* AStatus_getDescription(const AStatus* status);
void AStatus_deleteDescription(const char* description);
// Accepts null.
void AStatus_delete(AStatus* status);

#ifdef __cplusplus
}  // extern "C"
#endif
