// StringKeyValue: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* StringKeyValue::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.StringKeyValue";

binder_status_t StringKeyValue::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, key, value);
}

binder_status_t StringKeyValue::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &key, &value);
}

bool StringKeyValue::operator==(const StringKeyValue& rhs) const {
  return std::tie(key, value) == std::tie(rhs.key, rhs.value);
}

bool StringKeyValue::operator!=(const StringKeyValue& rhs) const { return !(*this == rhs); }

std::string StringKeyValue::toString() const {
  return internal::RecordText("StringKeyValue").field("key", key).field("value", value).str();
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::StringKeyValue)
