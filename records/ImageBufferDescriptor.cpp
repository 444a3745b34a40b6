// ImageBufferDescriptor: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferDescriptor.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageBufferDescriptor::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.ImageBufferDescriptor";

CFGSVR_DEFINE_RECORD_WITH_DUP(ImageBufferDescriptor)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferDescriptor)
