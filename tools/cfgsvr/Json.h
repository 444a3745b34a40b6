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

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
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

// Parsers of command-line arguments. `where` names the argument in messages. A handle is {"fds":
// [PATH...], "ints": [N...]} or a single PATH string; each path is opened read-only and without
// blocking by the tool.
int32_t parseInt32(const std::string& text, const std::string& where);
std::vector<int32_t> parseInt32List(const std::string& text, const std::string& where);
// A JSON argument may also be @FILE (the content of a regular file) or - (standard input,
// once per command), each at most kMaxJsonArgumentBytes.
constexpr size_t kMaxJsonArgumentBytes = 1024 * 1024;
Json parseJson(const std::string& text, const std::string& where);
// The JSON text that an argument stands for: text itself, or what @FILE or - holds.
std::string jsonArgumentText(const std::string& text, const std::string& where);

NativeHandle handleFromJson(const Json& j, const std::string& where);
int32_t int32FromJson(const Json& j, const std::string& where);
int64_t int64FromJson(const Json& j, const std::string& where);
std::string textFromJson(const Json& j, const std::string& where);
[[noreturn]] void refuseArgument(const std::string& where, const std::string& why);

// Opens path read-only, close-on-exec; ArgumentError when it cannot.
ndk::ScopedFileDescriptor openArgumentFile(const std::string& path, const std::string& where);

// Received values as JSON: descriptors as {"fd": N, "bytes": SIZE} (SIZE -1 when the
// descriptor cannot be examined).
Json toJson(const NativeHandle& handle);

// Records, to JSON and back, from the field list each record declares in its header
// (CFGSVR_RECORD_FIELDS): a field added there reaches the tool with no edit here. The
// fields keep their wire order.
template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
T fromJson(const Json& j, const std::string& where);

template <typename R, auto... M, size_t... N>
R recordFromJson(const Json& j, const std::string& where,
                 const cfgsvr::internal::FieldList<M...>& list, std::index_sequence<N...>) {
  if (!j.is_object()) refuseArgument(where, "expected a JSON object, got " + j.dump());
  // Unknown keys first, so that nothing is opened for a record that is refused anyway.
  for (const auto& item : j.items()) {
    if (!((item.key() == list.names[N]) || ...)) {
      std::string names;
      static_cast<void>(((names += (N == 0 ? "" : ", ") + std::string(list.names[N])), ...));
      refuseArgument(where, "no field \"" + item.key() + "\" (fields: " + names + ")");
    }
  }
  R record;
  const auto read = [&](const char* name, auto* field) {
    auto it = j.find(name);
    if (it != j.end()) {
      *field = fromJson<std::remove_pointer_t<decltype(field)>>(*it, where + "." + name);
    }
  };
  static_cast<void>((read(list.names[N], &(record.*M)), ...));
  return record;
}

// A value of a record's field, a method's parameter or a list of them. Missing fields
// keep their defaults, unknown ones are refused.
template <typename T>
T fromJson(const Json& j, const std::string& where) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return int32FromJson(j, where);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return int64FromJson(j, where);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return textFromJson(j, where);
  } else if constexpr (std::is_same_v<T, NativeHandle>) {
    return handleFromJson(j, where);
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) refuseArgument(where, "expected a JSON array, got " + j.dump());
    T list;
    for (size_t i = 0; i < j.size(); ++i) {
      list.push_back(fromJson<typename T::value_type>(j[i], where + "[" + std::to_string(i) + "]"));
    }
    return list;
  } else {
    static_assert(cfgsvr::internal::HasFieldList<T>::value, "a record with a field list");
    constexpr auto list = T::fieldList();
    return recordFromJson<T>(j, where, list, std::make_index_sequence<std::size(list.names)>{});
  }
}

template <typename T>
Json toJson(const T& value);

template <typename R, auto... M, size_t... N>
Json recordToJson(const R& record, const cfgsvr::internal::FieldList<M...>& list,
                  std::index_sequence<N...>) {
  Json j = Json::object();
  static_cast<void>(((j[list.names[N]] = toJson(record.*M)), ...));
  return j;
}

template <typename T>
Json toJson(const T& value) {
  if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (IsVector<T>::value) {
    Json list = Json::array();
    for (const auto& v : value) list.push_back(toJson(v));
    return list;
  } else {
    static_assert(cfgsvr::internal::HasFieldList<T>::value, "a record with a field list");
    constexpr auto list = T::fieldList();
    return recordToJson(value, list, std::make_index_sequence<std::size(list.names)>{});
  }
}

}  // namespace cfgsvr_tool
