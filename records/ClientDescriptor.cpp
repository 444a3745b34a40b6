// ClientDescriptor: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ClientDescriptor.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ClientDescriptor::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.ClientDescriptor";

CFGSVR_DEFINE_RECORD(ClientDescriptor)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
