// The platform's status names, for messages that people read: "STATUS_BAD_VALUE" rather
// than -22. Header-only, so every user of the library names statuses alike.
#pragma once

#include <android/binder_status.h>

namespace cfgsvr {

// The name of a status the platform defines; null for any other value.
inline const char* statusName(binder_status_t status) {
  switch (status) {
    case STATUS_OK:
      return "STATUS_OK";
    case STATUS_UNKNOWN_ERROR:
      return "STATUS_UNKNOWN_ERROR";
    case STATUS_NO_MEMORY:
      return "STATUS_NO_MEMORY";
    case STATUS_INVALID_OPERATION:
      return "STATUS_INVALID_OPERATION";
    case STATUS_BAD_VALUE:
      return "STATUS_BAD_VALUE";
    case STATUS_BAD_TYPE:
      return "STATUS_BAD_TYPE";
    case STATUS_NAME_NOT_FOUND:
      return "STATUS_NAME_NOT_FOUND";
    case STATUS_PERMISSION_DENIED:
      return "STATUS_PERMISSION_DENIED";
    case STATUS_NO_INIT:
      return "STATUS_NO_INIT";
    case STATUS_ALREADY_EXISTS:
      return "STATUS_ALREADY_EXISTS";
    case STATUS_DEAD_OBJECT:
      return "STATUS_DEAD_OBJECT";
    case STATUS_FAILED_TRANSACTION:
      return "STATUS_FAILED_TRANSACTION";
    case STATUS_BAD_INDEX:
      return "STATUS_BAD_INDEX";
    case STATUS_NOT_ENOUGH_DATA:
      return "STATUS_NOT_ENOUGH_DATA";
    case STATUS_WOULD_BLOCK:
      return "STATUS_WOULD_BLOCK";
    case STATUS_TIMED_OUT:
      return "STATUS_TIMED_OUT";
    case STATUS_UNKNOWN_TRANSACTION:
      return "STATUS_UNKNOWN_TRANSACTION";
    case STATUS_FDS_NOT_ALLOWED:
      return "STATUS_FDS_NOT_ALLOWED";
    case STATUS_UNEXPECTED_NULL:
      return "STATUS_UNEXPECTED_NULL";
    default:
      return nullptr;
  }
}

}  // namespace cfgsvr
