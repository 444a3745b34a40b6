// WaterMarkFileDescriptor: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/WaterMarkFileDescriptor.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* WaterMarkFileDescriptor::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.WaterMarkFileDescriptor";

CFGSVR_DEFINE_RECORD_WITH_DUP(WaterMarkFileDescriptor)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::WaterMarkFileDescriptor)
