// The result of a post-processing run: its image buffers, a list of integers, integers,
// texts and the buffers' extra information.
// Owns the descriptors it holds: it moves but does not copy, and dup() gives an
// independent copy.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferExtendInfo.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

struct CFGSVR_EXPORT VxPostProcResult {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(VxPostProcResult,
                       (std::vector<ImageBufferDescriptor>, bufferDescriptors),
                       (std::vector<int32_t>, valueList),
                       (int32_t, value1),
                       (std::string, text1),
                       (int32_t, value2),
                       (int32_t, value3),
                       (std::vector<ImageBufferExtendInfo>, bufferExtendInfos),
                       (std::string, text2))

  static const char* descriptor;

  VxPostProcResult() = default;
  VxPostProcResult(VxPostProcResult&&) noexcept = default;
  VxPostProcResult& operator=(VxPostProcResult&&) noexcept = default;
  VxPostProcResult(const VxPostProcResult&) = delete;
  VxPostProcResult& operator=(const VxPostProcResult&) = delete;
  // Every descriptor duplicated (close-on-exec); everything else copied.
  VxPostProcResult dup() const;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  // Descriptors compare equal when they refer to the same file (device and inode).
  bool operator==(const VxPostProcResult& rhs) const;
  bool operator!=(const VxPostProcResult& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

// Vectors of VxPostProcResult use the element reader and writer the library exports.
CFGSVR_DECLARE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::VxPostProcResult)
