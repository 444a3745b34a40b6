// ImageStream: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageStream.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageStream::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.ImageStream";

binder_status_t ImageStream::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, value1, value2, value3, handle);
}

binder_status_t ImageStream::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &value1, &value2, &value3, &handle);
}

bool ImageStream::operator==(const ImageStream& rhs) const {
  return std::tie(value1, value2, value3, handle) ==
         std::tie(rhs.value1, rhs.value2, rhs.value3, rhs.handle);
}

bool ImageStream::operator!=(const ImageStream& rhs) const { return !(*this == rhs); }

std::string ImageStream::toString() const {
  return internal::RecordText("ImageStream")
      .field("value1", value1)
      .field("value2", value2)
      .field("value3", value3)
      .field("handle", handle)
      .str();
}

ImageStream ImageStream::dup() const {
  ImageStream copy;
  copy.value1 = value1;
  copy.value2 = value2;
  copy.value3 = value3;
  copy.handle = internal::dupValue(handle);
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageStream)
