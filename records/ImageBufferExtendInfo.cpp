// ImageBufferExtendInfo: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferExtendInfo.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageBufferExtendInfo::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.ImageBufferExtendInfo";

CFGSVR_DEFINE_RECORD(ImageBufferExtendInfo)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferExtendInfo)
