// Records as JSON for the cfgsvr tool: the arguments a user types (objects whose keys are
// the field names, descriptors given as file paths that the tool opens), and the records
// that callbacks carry, printed with the descriptors that arrived.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageStream.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxFDRequest.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTag.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTagResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoRequest.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/WaterMarkFileDescriptor.h>
#include <android/binder_auto_utils.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace cfgsvr_tool {

namespace cfgsvr = ::aidl::vendor::tarvic::hardware::camera::cfgsvr;
using ::aidl::android::hardware::common::NativeHandle;
using Json = nlohmann::ordered_json;

// An argument the tool cannot use; what() names the argument and says why.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parsers of command-line arguments. `where` names the argument in messages. A record is
// a JSON object of its fields by name; missing fields keep their defaults, unknown ones
// are refused. A handle is {"fds": [PATH...], "ints": [N...]} or a single PATH string;
// each path is opened read-only and without blocking by the tool.
int32_t parseInt32(const std::string& text, const std::string& where);
std::vector<int32_t> parseInt32List(const std::string& text, const std::string& where);
// A JSON argument may also be @FILE (the content of a regular file) or - (standard input,
// once per command), each at most kMaxJsonArgumentBytes.
constexpr size_t kMaxJsonArgumentBytes = 1024 * 1024;
Json parseJson(const std::string& text, const std::string& where);
// The JSON text that an argument stands for: text itself, or what @FILE or - holds.
std::string jsonArgumentText(const std::string& text, const std::string& where);

NativeHandle handleFromJson(const Json& j, const std::string& where);
cfgsvr::VxFDRequest fdRequestFromJson(const Json& j, const std::string& where);
cfgsvr::VxLivePhotoRequest livePhotoRequestFromJson(const Json& j, const std::string& where);
cfgsvr::VxLivePhotoGetTag livePhotoGetTagFromJson(const Json& j, const std::string& where);
std::vector<cfgsvr::WaterMarkFileDescriptor> waterMarksFromJson(const Json& j,
                                                                const std::string& where);

// Opens path read-only, close-on-exec; ArgumentError when it cannot.
ndk::ScopedFileDescriptor openArgumentFile(const std::string& path, const std::string& where);

// Received values as JSON: descriptors as {"fd": N, "bytes": SIZE} (SIZE -1 when the
// descriptor cannot be examined).
Json toJson(const NativeHandle& handle);
Json toJson(const cfgsvr::ImageBufferDescriptor& r);
Json toJson(const cfgsvr::ImageBufferExtendInfo& r);
Json toJson(const cfgsvr::ImageBufferInfo& r);
Json toJson(const cfgsvr::ImageStream& r);
Json toJson(const cfgsvr::VxPostProcResult& r);
Json toJson(const cfgsvr::VxLivePhotoResult& r);
Json toJson(const cfgsvr::VxLivePhotoGetTagResult& r);
Json toJson(const cfgsvr::StringKeyValue& r);
Json toJson(const cfgsvr::ClientDescriptor& r);
Json toJson(const cfgsvr::AssetInfo& r);

template <typename Record>
Json toJson(const std::vector<Record>& records) {
  Json list = Json::array();
  for (const Record& r : records) list.push_back(toJson(r));
  return list;
}

}  // namespace cfgsvr_tool
