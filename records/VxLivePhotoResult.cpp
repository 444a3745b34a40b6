// VxLivePhotoResult: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoResult.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoResult::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoResult";

CFGSVR_DEFINE_RECORD(VxLivePhotoResult)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
