// An asset handed over when it is registered: three texts, its client, an integer, and its
// image buffers with their extra information.
// Owns the descriptors it holds: it moves but does not copy, and dup() gives an
// independent copy.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ClientDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferExtendInfo.h>
#include <android/binder_parcel.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <string>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

struct CFGSVR_EXPORT AssetInfo {
  // The fields, in wire order.
  CFGSVR_RECORD_FIELDS(AssetInfo,
                       (std::string, text1),
                       (std::string, text2),
                       (ClientDescriptor, client),
                       (int32_t, value1),
                       (std::vector<ImageBufferDescriptor>, bufferDescriptors),
                       (std::vector<ImageBufferExtendInfo>, bufferExtendInfos),
                       (std::string, text3))

  static const char* descriptor;

  AssetInfo() = default;
  AssetInfo(AssetInfo&&) noexcept = default;
  AssetInfo& operator=(AssetInfo&&) noexcept = default;
  AssetInfo(const AssetInfo&) = delete;
  AssetInfo& operator=(const AssetInfo&) = delete;
  // Every descriptor duplicated (close-on-exec); everything else copied.
  AssetInfo dup() const;

  // Reads at the parcel's position and leaves it at the record's declared end. Fields
  // the record does not reach keep their values; on failure the fields read so far
  // keep what was read.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;

  // Descriptors compare equal when they refer to the same file (device and inode).
  bool operator==(const AssetInfo& rhs) const;
  bool operator!=(const AssetInfo& rhs) const;
  // Every field by name; descriptors by number, texts quoted.
  std::string toString() const;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
