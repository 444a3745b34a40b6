// StringKeyValue: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* StringKeyValue::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.StringKeyValue";

CFGSVR_DEFINE_RECORD(StringKeyValue)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::StringKeyValue)
