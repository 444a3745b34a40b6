// ImageStream: its descriptor; everything else follows from its field list.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageStream.h>

#include "RecordDefinition.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

const char* ImageStream::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.ImageStream";

CFGSVR_DEFINE_RECORD_WITH_DUP(ImageStream)

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr

CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageStream)
