// A watermark file: a text and the native handle that holds the file.
// Owns the descriptors it holds: it moves but does not copy, and dup() gives an
// independent copy.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

struct CFGSVR_EXPORT WaterMarkFileDescriptor {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(WaterMarkFileDescriptor,
                       (std::string, text1),
                       (::aidl::android::hardware::common::NativeHandle, handle))

  static const char* descriptor;

  WaterMarkFileDescriptor() = default;
  WaterMarkFileDescriptor(WaterMarkFileDescriptor&&) noexcept = default;
  WaterMarkFileDescriptor& operator=(WaterMarkFileDescriptor&&) noexcept = default;
  WaterMarkFileDescriptor(const WaterMarkFileDescriptor&) = delete;
  WaterMarkFileDescriptor& operator=(const WaterMarkFileDescriptor&) = delete;
  // Every descriptor duplicated (close-on-exec); everything else copied.
  WaterMarkFileDescriptor dup() const;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  // Descriptors compare equal when they refer to the same file (device and inode).
  bool operator==(const WaterMarkFileDescriptor& rhs) const;
  bool operator!=(const WaterMarkFileDescriptor& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

// Vectors of WaterMarkFileDescriptor use the element reader and writer the library exports.
CFGSVR_DECLARE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::WaterMarkFileDescriptor)
