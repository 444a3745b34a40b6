// VxLivePhotoResult: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoResult.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoResult::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoResult";

binder_status_t VxLivePhotoResult::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, bufferInfo, value1, value2, value3, value4, value5, value6,
                               value7);
}

binder_status_t VxLivePhotoResult::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &bufferInfo, &value1, &value2, &value3, &value4, &value5,
                              &value6, &value7);
}

bool VxLivePhotoResult::operator==(const VxLivePhotoResult& rhs) const {
  return std::tie(bufferInfo, value1, value2, value3, value4, value5, value6, value7) ==
         std::tie(rhs.bufferInfo, rhs.value1, rhs.value2, rhs.value3, rhs.value4, rhs.value5,
                  rhs.value6, rhs.value7);
}

bool VxLivePhotoResult::operator!=(const VxLivePhotoResult& rhs) const { return !(*this == rhs); }

std::string VxLivePhotoResult::toString() const {
  return internal::RecordText("VxLivePhotoResult")
      .field("bufferInfo", bufferInfo)
      .field("value1", value1)
      .field("value2", value2)
      .field("value3", value3)
      .field("value4", value4)
      .field("value5", value5)
      .field("value6", value6)
      .field("value7", value7)
      .str();
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
