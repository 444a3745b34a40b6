// A request that hands over descriptors: an integer, a native handle and a text.
// Owns the descriptors it holds: it moves but does not copy, and dup() gives an
// independent copy.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <android/binder_parcel.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

struct CFGSVR_EXPORT VxFDRequest {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(VxFDRequest,
                       (int32_t, value1),
                       (::aidl::android::hardware::common::NativeHandle, handle),
                       (std::string, text1))

  static const char* descriptor;

  VxFDRequest() = default;
  VxFDRequest(VxFDRequest&&) noexcept = default;
  VxFDRequest& operator=(VxFDRequest&&) noexcept = default;
  VxFDRequest(const VxFDRequest&) = delete;
  VxFDRequest& operator=(const VxFDRequest&) = delete;
  // Every descriptor duplicated (close-on-exec); everything else copied.
  VxFDRequest dup() const;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  // Descriptors compare equal when they refer to the same file (device and inode).
  bool operator==(const VxFDRequest& rhs) const;
  bool operator!=(const VxFDRequest& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
