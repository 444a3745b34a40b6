// ImageBufferExtendInfo: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferExtendInfo.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageBufferExtendInfo::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.ImageBufferExtendInfo";

binder_status_t ImageBufferExtendInfo::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, value1, value2, value3, value4, value5);
}

binder_status_t ImageBufferExtendInfo::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &value1, &value2, &value3, &value4, &value5);
}

bool ImageBufferExtendInfo::operator==(const ImageBufferExtendInfo& rhs) const {
  return std::tie(value1, value2, value3, value4, value5) ==
         std::tie(rhs.value1, rhs.value2, rhs.value3, rhs.value4, rhs.value5);
}

bool ImageBufferExtendInfo::operator!=(const ImageBufferExtendInfo& rhs) const {
  return !(*this == rhs);
}

std::string ImageBufferExtendInfo::toString() const {
  return internal::RecordText("ImageBufferExtendInfo")
      .field("value1", value1)
      .field("value2", value2)
      .field("value3", value3)
      .field("value4", value4)
      .field("value5", value5)
      .str();
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferExtendInfo)
