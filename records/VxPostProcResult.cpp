// VxPostProcResult: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* VxPostProcResult::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.VxPostProcResult";

CFGSVR_DEFINE_RECORD_WITH_DUP(VxPostProcResult)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::VxPostProcResult)
