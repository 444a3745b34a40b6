// VxLivePhotoRequest: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoRequest.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoRequest::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoRequest";

binder_status_t VxLivePhotoRequest::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, handle, value1);
}

binder_status_t VxLivePhotoRequest::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &handle, &value1);
}

bool VxLivePhotoRequest::operator==(const VxLivePhotoRequest& rhs) const {
  return std::tie(handle, value1) == std::tie(rhs.handle, rhs.value1);
}

bool VxLivePhotoRequest::operator!=(const VxLivePhotoRequest& rhs) const { return !(*this == rhs); }

std::string VxLivePhotoRequest::toString() const {
  return internal::RecordText("VxLivePhotoRequest")
      .field("handle", handle)
      .field("value1", value1)
      .str();
}

VxLivePhotoRequest VxLivePhotoRequest::dup() const {
  VxLivePhotoRequest copy;
  copy.handle = internal::dupValue(handle);
  copy.value1 = value1;
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
