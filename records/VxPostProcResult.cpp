// VxPostProcResult: its fields in wire order; the framing is the shared record framing.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>
#include <cfgsvr/RecordFraming.h>

#include <tuple>

#include "RecordDup.h"
#include "RecordText.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxPostProcResult::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.VxPostProcResult";

binder_status_t VxPostProcResult::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, bufferDescriptors, valueList, value1, text1, value2, value3,
                               bufferExtendInfos, text2);
}

binder_status_t VxPostProcResult::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, &bufferDescriptors, &valueList, &value1, &text1, &value2,
                              &value3, &bufferExtendInfos, &text2);
}

bool VxPostProcResult::operator==(const VxPostProcResult& rhs) const {
  return std::tie(bufferDescriptors, valueList, value1, text1, value2, value3, bufferExtendInfos,
                  text2) == std::tie(rhs.bufferDescriptors, rhs.valueList, rhs.value1, rhs.text1,
                                     rhs.value2, rhs.value3, rhs.bufferExtendInfos, rhs.text2);
}

bool VxPostProcResult::operator!=(const VxPostProcResult& rhs) const { return !(*this == rhs); }

std::string VxPostProcResult::toString() const {
  return internal::RecordText("VxPostProcResult")
      .field("bufferDescriptors", bufferDescriptors)
      .field("valueList", valueList)
      .field("value1", value1)
      .field("text1", text1)
      .field("value2", value2)
      .field("value3", value3)
      .field("bufferExtendInfos", bufferExtendInfos)
      .field("text2", text2)
      .str();
}

VxPostProcResult VxPostProcResult::dup() const {
  VxPostProcResult copy;
  copy.bufferDescriptors = internal::dupValue(bufferDescriptors);
  copy.valueList = valueList;
  copy.value1 = value1;
  copy.text1 = text1;
  copy.value2 = value2;
  copy.value3 = value3;
  copy.bufferExtendInfos = bufferExtendInfos;
  copy.text2 = text2;
  return copy;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::VxPostProcResult)
