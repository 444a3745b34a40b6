// An image buffer: the native handle that holds it and two integers.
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

struct CFGSVR_EXPORT ImageBufferDescriptor {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(ImageBufferDescriptor,
                       (::aidl::android::hardware::common::NativeHandle, handle),
                       (int32_t, value1),
                       (int32_t, value2))

  static const char* descriptor;

  ImageBufferDescriptor() = default;
  ImageBufferDescriptor(ImageBufferDescriptor&&) noexcept = default;
  ImageBufferDescriptor& operator=(ImageBufferDescriptor&&) noexcept = default;
  ImageBufferDescriptor(const ImageBufferDescriptor&) = delete;
  ImageBufferDescriptor& operator=(const ImageBufferDescriptor&) = delete;
  // Every descriptor duplicated (close-on-exec); everything else copied.
  ImageBufferDescriptor dup() const;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  // Descriptors compare equal when they refer to the same file (device and inode).
  bool operator==(const ImageBufferDescriptor& rhs) const;
  bool operator!=(const ImageBufferDescriptor& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

// Vectors of ImageBufferDescriptor use the element reader and writer the library exports.
CFGSVR_DECLARE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferDescriptor)
