// ClientDescriptor: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ClientDescriptor.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ClientDescriptor::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.ClientDescriptor";

binder_status_t ClientDescriptor::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, value1, value2);
}

binder_status_t ClientDescriptor::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &value1, &value2);
}

bool ClientDescriptor::operator==(const ClientDescriptor& rhs) const {
  return std::tie(value1, value2) == std::tie(rhs.value1, rhs.value2);
}

bool ClientDescriptor::operator!=(const ClientDescriptor& rhs) const { return !(*this == rhs); }

std::string ClientDescriptor::toString() const {
  return internal::RecordText("ClientDescriptor")
      .field("value1", value1)
      .field("value2", value2)
      .str();
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
