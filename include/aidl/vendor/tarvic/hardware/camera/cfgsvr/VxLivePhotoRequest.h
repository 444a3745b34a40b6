// A live photo request: the native handle of its buffer and an integer.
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

struct CFGSVR_EXPORT VxLivePhotoRequest {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(VxLivePhotoRequest,
                       (::aidl::android::hardware::common::NativeHandle, handle),
                       (int32_t, value1))

  static const char* descriptor;

  VxLivePhotoRequest() = default;
  VxLivePhotoRequest(VxLivePhotoRequest&&) noexcept = default;
  VxLivePhotoRequest& operator=(VxLivePhotoRequest&&) noexcept = default;
  VxLivePhotoRequest(const VxLivePhotoRequest&) = delete;
  VxLivePhotoRequest& operator=(const VxLivePhotoRequest&) = delete;
  // Every descriptor duplicated (close-on-exec); everything else copied.
  VxLivePhotoRequest dup() const;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  // Descriptors compare equal when they refer to the same file (device and inode).
  bool operator==(const VxLivePhotoRequest& rhs) const;
  bool operator!=(const VxLivePhotoRequest& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
