// ImageBufferInfo: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferInfo.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageBufferInfo::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.ImageBufferInfo";

CFGSVR_DEFINE_RECORD(ImageBufferInfo)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
