// ImageBufferInfo: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferInfo.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageBufferInfo::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.ImageBufferInfo";

binder_status_t ImageBufferInfo::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, value1, value2, value3, value4, value5, value6, value7,
                               value8);
}

binder_status_t ImageBufferInfo::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &value1, &value2, &value3, &value4, &value5, &value6, &value7,
                              &value8);
}

bool ImageBufferInfo::operator==(const ImageBufferInfo& rhs) const {
  return std::tie(value1, value2, value3, value4, value5, value6, value7, value8) ==
         std::tie(rhs.value1, rhs.value2, rhs.value3, rhs.value4, rhs.value5, rhs.value6,
                  rhs.value7, rhs.value8);
}

bool ImageBufferInfo::operator!=(const ImageBufferInfo& rhs) const { return !(*this == rhs); }

std::string ImageBufferInfo::toString() const {
  return internal::RecordText("ImageBufferInfo")
      .field("value1", value1)
      .field("value2", value2)
      .field("value3", value3)
      .field("value4", value4)
      .field("value5", value5)
      .field("value6", value6)
      .field("value7", value7)
      .field("value8", value8)
      .str();
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
