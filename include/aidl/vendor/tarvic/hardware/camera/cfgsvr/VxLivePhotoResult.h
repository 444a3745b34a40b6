// A live photo result: the description of its buffer followed by two 64-bit integers and
// five 32-bit ones.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferInfo.h>
#include <android/binder_parcel.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

struct CFGSVR_EXPORT VxLivePhotoResult {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(VxLivePhotoResult,
                       (ImageBufferInfo, bufferInfo),
                       (int64_t, value1),
                       (int64_t, value2),
                       (int32_t, value3),
                       (int32_t, value4),
                       (int32_t, value5),
                       (int32_t, value6),
                       (int32_t, value7))

  static const char* descriptor;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  bool operator==(const VxLivePhotoResult& rhs) const;
  bool operator!=(const VxLivePhotoResult& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
