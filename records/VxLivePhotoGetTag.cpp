// VxLivePhotoGetTag: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTag.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoGetTag::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoGetTag";

binder_status_t VxLivePhotoGetTag::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, text1, value1, value2, value3);
}

binder_status_t VxLivePhotoGetTag::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &text1, &value1, &value2, &value3);
}

bool VxLivePhotoGetTag::operator==(const VxLivePhotoGetTag& rhs) const {
  return std::tie(text1, value1, value2, value3) ==
         std::tie(rhs.text1, rhs.value1, rhs.value2, rhs.value3);
}

bool VxLivePhotoGetTag::operator!=(const VxLivePhotoGetTag& rhs) const { return !(*this == rhs); }

std::string VxLivePhotoGetTag::toString() const {
  return internal::RecordText("VxLivePhotoGetTag")
      .field("text1", text1)
      .field("value1", value1)
      .field("value2", value2)
      .field("value3", value3)
      .str();
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
