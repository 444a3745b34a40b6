// Extra information on an image buffer: four 32-bit integers and a 64-bit one.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

struct CFGSVR_EXPORT ImageBufferExtendInfo {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(ImageBufferExtendInfo,
                       (int32_t, value1),
                       (int32_t, value2),
                       (int32_t, value3),
                       (int32_t, value4),
                       (int64_t, value5))

  static const char* descriptor;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  bool operator==(const ImageBufferExtendInfo& rhs) const;
  bool operator!=(const ImageBufferExtendInfo& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

// Vectors of ImageBufferExtendInfo use the element reader and writer the library exports.
CFGSVR_DECLARE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferExtendInfo)
