// AssetInfo: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* AssetInfo::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.AssetInfo";

binder_status_t AssetInfo::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, text1, text2, client, value1, bufferDescriptors,
                               bufferExtendInfos, text3);
}

binder_status_t AssetInfo::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &text1, &text2, &client, &value1, &bufferDescriptors,
                              &bufferExtendInfos, &text3);
}

bool AssetInfo::operator==(const AssetInfo& rhs) const {
  return std::tie(text1, text2, client, value1, bufferDescriptors, bufferExtendInfos, text3) ==
         std::tie(rhs.text1, rhs.text2, rhs.client, rhs.value1, rhs.bufferDescriptors,
                  rhs.bufferExtendInfos, rhs.text3);
}

bool AssetInfo::operator!=(const AssetInfo& rhs) const { return !(*this == rhs); }

std::string AssetInfo::toString() const {
  return internal::RecordText("AssetInfo")
      .field("text1", text1)
      .field("text2", text2)
      .field("client", client)
      .field("value1", value1)
      .field("bufferDescriptors", bufferDescriptors)
      .field("bufferExtendInfos", bufferExtendInfos)
      .field("text3", text3)
      .str();
}

AssetInfo AssetInfo::dup() const {
  AssetInfo copy;
  copy.text1 = text1;
  copy.text2 = text2;
  copy.client = client;
  copy.value1 = value1;
  copy.bufferDescriptors = internal::dupValue(bufferDescriptors);
  copy.bufferExtendInfos = bufferExtendInfos;
  copy.text3 = text3;
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
