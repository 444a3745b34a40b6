// VxLivePhotoGetTag: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTag.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoGetTag::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoGetTag";

CFGSVR_DEFINE_RECORD(VxLivePhotoGetTag)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
