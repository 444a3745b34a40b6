// WaterMarkFileDescriptor: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/WaterMarkFileDescriptor.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* WaterMarkFileDescriptor::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.WaterMarkFileDescriptor";

binder_status_t WaterMarkFileDescriptor::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, text1, handle);
}

binder_status_t WaterMarkFileDescriptor::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &text1, &handle);
}

bool WaterMarkFileDescriptor::operator==(const WaterMarkFileDescriptor& rhs) const {
  return std::tie(text1, handle) == std::tie(rhs.text1, rhs.handle);
}

bool WaterMarkFileDescriptor::operator!=(const WaterMarkFileDescriptor& rhs) const {
  return !(*this == rhs);
}

std::string WaterMarkFileDescriptor::toString() const {
  return internal::RecordText("WaterMarkFileDescriptor")
      .field("text1", text1)
      .field("handle", handle)
      .str();
}

WaterMarkFileDescriptor WaterMarkFileDescriptor::dup() const {
  WaterMarkFileDescriptor copy;
  copy.text1 = text1;
  copy.handle = internal::dupValue(handle);
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::WaterMarkFileDescriptor)
