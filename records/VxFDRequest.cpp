// VxFDRequest: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxFDRequest.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxFDRequest::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.VxFDRequest";

binder_status_t VxFDRequest::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, value1, handle, text1);
}

binder_status_t VxFDRequest::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &value1, &handle, &text1);
}

bool VxFDRequest::operator==(const VxFDRequest& rhs) const {
  return std::tie(value1, handle, text1) == std::tie(rhs.value1, rhs.handle, rhs.text1);
}

bool VxFDRequest::operator!=(const VxFDRequest& rhs) const { return !(*this == rhs); }

std::string VxFDRequest::toString() const {
  return internal::RecordText("VxFDRequest")
      .field("value1", value1)
      .field("handle", handle)
      .field("text1", text1)
      .str();
}

VxFDRequest VxFDRequest::dup() const {
  VxFDRequest copy;
  copy.value1 = value1;
  copy.handle = internal::dupValue(handle);
  copy.text1 = text1;
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
