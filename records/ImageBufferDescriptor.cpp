// ImageBufferDescriptor: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferDescriptor.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageBufferDescriptor::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.ImageBufferDescriptor";

binder_status_t ImageBufferDescriptor::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, handle, value1, value2);
}

binder_status_t ImageBufferDescriptor::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &handle, &value1, &value2);
}

bool ImageBufferDescriptor::operator==(const ImageBufferDescriptor& rhs) const {
  return std::tie(handle, value1, value2) == std::tie(rhs.handle, rhs.value1, rhs.value2);
}

bool ImageBufferDescriptor::operator!=(const ImageBufferDescriptor& rhs) const {
  return !(*this == rhs);
}

std::string ImageBufferDescriptor::toString() const {
  return internal::RecordText("ImageBufferDescriptor")
      .field("handle", handle)
      .field("value1", value1)
      .field("value2", value2)
      .str();
}

ImageBufferDescriptor ImageBufferDescriptor::dup() const {
  ImageBufferDescriptor copy;
  copy.handle = internal::dupValue(handle);
  copy.value1 = value1;
  copy.value2 = value2;
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferDescriptor)
