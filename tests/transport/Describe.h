// Text views of the values that cross the process boundary in the tests, the same on
// both sides: descriptors show as the inodes of their files, since the receiver holds
// descriptor numbers of its own for the same files.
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
#include <sys/stat.h>

#include <string>
#include <vector>

namespace cfgsvr_transport_test {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;

// Moves the descriptors out of a copy's handles, noting their inodes.
inline void strip(NativeHandle* handle, std::string* inodes) {
  // Inodes are added in the order of the handle's descriptors, so a swapped, lost or extra one
  // changes the text.
  for (const auto& fd : handle->fds) {
    struct stat st {};
    // A descriptor fstat cannot read shows as " ino=0", so it stays visible in the text instead of
    // shortening the list.
    if (::fstat(fd.get(), &st) != 0) st.st_ino = 0;
    *inodes += " ino=" + std::to_string(st.st_ino);
  }
  // Destroying the elements closes these descriptors, so the handle passed in must be a copy. It
  // also keeps their numbers, which differ between processes, out of the later toString().
  handle->fds.clear();
}
inline void strip(cfgsvr::VxFDRequest* r, std::string* inodes) { strip(&r->handle, inodes); }
inline void strip(cfgsvr::VxLivePhotoRequest* r, std::string* inodes) { strip(&r->handle, inodes); }
inline void strip(cfgsvr::WaterMarkFileDescriptor* r, std::string* inodes) {
  strip(&r->handle, inodes);
}
inline void strip(cfgsvr::ImageStream* r, std::string* inodes) { strip(&r->handle, inodes); }
inline void strip(cfgsvr::ImageBufferDescriptor* r, std::string* inodes) {
  strip(&r->handle, inodes);
}
inline void strip(cfgsvr::VxPostProcResult* r, std::string* inodes) {
  for (auto& d : r->bufferDescriptors) strip(&d, inodes);
}
inline void strip(cfgsvr::AssetInfo* r, std::string* inodes) {
  for (auto& d : r->bufferDescriptors) strip(&d, inodes);
}
// The overloads above win for their exact types. A new record type with a handle needs one too,
// declared above describe(): without it the record lands here and its raw descriptor numbers stay
// in the text.
template <typename R>
void strip(R*, std::string*) {}  // records without descriptors

// Records that own descriptors can be moved but not copied. For those, dup() gives new descriptor
// numbers for the same files, which leaves the inodes unchanged.
template <typename R>
R copyOf(const R& r) {
  if constexpr (std::is_copy_constructible_v<R>) {
    return r;
  } else {
    return r.dup();
  }
}

// Works on a copy because strip() empties the handles. The inodes follow the record's own text.
template <typename R>
std::string describe(const R& record) {
  R copy = copyOf(record);
  std::string inodes;
  strip(&copy, &inodes);
  return copy.toString() + inodes;
}

template <typename R>
std::string describe(const std::vector<R>& records) {
  std::string text = "[";
  for (const R& r : records) text += describe(r) + ";";
  return text + "]";
}

inline std::string describe(const std::string& text) { return "\"" + text + "\""; }
inline std::string describe(int32_t value) { return std::to_string(value); }
// Needed beside the vector template, which would look for toString() on each integer and not
// compile.
inline std::string describe(const std::vector<int32_t>& values) {
  std::string text = "[";
  for (int32_t v : values) text += std::to_string(v) + ",";
  return text + "]";
}

// All arguments of one call, in order.
template <typename... Args>
std::string describeCall(const char* method, const Args&... args) {
  // The fold keeps argument order: describeCall("sendCommand", 1, 2, 3) gives "sendCommand 1 2 3".
  // It has to stay below the describe() overloads, since lookup for plain integers finds only
  // those declared earlier.
  std::string text = method;
  ((text += " " + describe(args)), ...);
  return text;
}

}  // namespace cfgsvr_transport_test
