// A query for a live photo's tag: a text and three 64-bit integers.
#pragma once

#include <android/binder_parcel.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

struct CFGSVR_EXPORT VxLivePhotoGetTag {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(VxLivePhotoGetTag,
                       (std::string, text1),
                       (int64_t, value1),
                       (int64_t, value2),
                       (int64_t, value3))

  static const char* descriptor;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  bool operator==(const VxLivePhotoGetTag& rhs) const;
  bool operator!=(const VxLivePhotoGetTag& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
