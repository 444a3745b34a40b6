// VxLivePhotoGetTagResult: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTagResult.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoGetTagResult::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoGetTagResult";

binder_status_t VxLivePhotoGetTagResult::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, value1, text1, text2);
}

binder_status_t VxLivePhotoGetTagResult::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &value1, &text1, &text2);
}

bool VxLivePhotoGetTagResult::operator==(const VxLivePhotoGetTagResult& rhs) const {
  return std::tie(value1, text1, text2) == std::tie(rhs.value1, rhs.text1, rhs.text2);
}

bool VxLivePhotoGetTagResult::operator!=(const VxLivePhotoGetTagResult& rhs) const {
  return !(*this == rhs);
}

std::string VxLivePhotoGetTagResult::toString() const {
  return internal::RecordText("VxLivePhotoGetTagResult")
      .field("value1", value1)
      .field("text1", text1)
      .field("text2", text2)
      .str();
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
