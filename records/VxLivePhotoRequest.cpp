// VxLivePhotoRequest: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoRequest.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxLivePhotoRequest::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.VxLivePhotoRequest";

CFGSVR_DEFINE_RECORD_WITH_DUP(VxLivePhotoRequest)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
