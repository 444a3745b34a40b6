// VxLivePhotoGetTagResult: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTagResult.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoGetTagResult::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoGetTagResult";

CFGSVR_DEFINE_RECORD(VxLivePhotoGetTagResult)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
