// VxFDRequest: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxFDRequest.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxFDRequest::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.VxFDRequest";

CFGSVR_DEFINE_RECORD_WITH_DUP(VxFDRequest)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
