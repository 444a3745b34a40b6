// AssetInfo: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* AssetInfo::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.AssetInfo";

CFGSVR_DEFINE_RECORD_WITH_DUP(AssetInfo)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
