// Populated values of every record, shared by the checks: each field differs from its
// default and from its neighbours, so a lost, swapped or truncated field shows, and every
// native handle holds descriptors of fresh memory files. A seed makes samples differ.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ClientDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferExtendInfo.h>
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
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace consumer {

namespace cfg = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;

// A descriptor of a new memory file; its device and inode name it wherever it travels.
inline ndk::ScopedFileDescriptor memoryFile() {
  const int fd = memfd_create("consumer", MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("memfd_create");
    std::exit(2);
  }
  return ndk::ScopedFileDescriptor(fd);
}

// True when both descriptors are open and refer to the same file.
inline bool sameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The handles' integers are equal and their descriptors pairwise refer to the same files,
// tested here with fstat rather than with the library's own comparison.
inline bool sameFiles(const NativeHandle& a, const NativeHandle& b) {
  if (a.ints != b.ints || a.fds.size() != b.fds.size()) return false;
  for (size_t i = 0; i < a.fds.size(); ++i) {
    if (!sameFile(a.fds[i].get(), b.fds[i].get())) return false;
  }
  return true;
}

// A 64-bit value whose upper half matters, so a field cut to 32 bits shows.
inline int64_t wide(int32_t seed) { return (int64_t{seed} << 40) + 0x7fffffff; }

// A vector of move-only elements, which an initializer list cannot build.
template <typename T, typename... More>
std::vector<T> vectorOf(T first, More... more) {
  std::vector<T> out;
  out.push_back(std::move(first));
  (out.push_back(std::move(more)), ...);
  return out;
}

inline NativeHandle sampleHandle(int32_t seed) {
  NativeHandle h;
  h.fds = vectorOf(memoryFile(), memoryFile());
  h.ints = {seed, -seed, std::numeric_limits<int32_t>::min()};
  return h;
}

inline cfg::ImageBufferDescriptor sampleImageBufferDescriptor(int32_t seed) {
  cfg::ImageBufferDescriptor r;
  r.handle = sampleHandle(seed);
  r.value1 = seed + 1;
  r.value2 = seed + 2;
  return r;
}

inline cfg::ImageBufferExtendInfo sampleImageBufferExtendInfo(int32_t seed) {
  cfg::ImageBufferExtendInfo r;
  r.value1 = seed + 1;
  r.value2 = seed + 2;
  r.value3 = seed + 3;
  r.value4 = seed + 4;
  r.value5 = wide(seed + 5);
  return r;
}

inline cfg::ImageBufferInfo sampleImageBufferInfo(int32_t seed) {
  cfg::ImageBufferInfo r;
  r.value1 = seed + 1;
  r.value2 = seed + 2;
  r.value3 = seed + 3;
  r.value4 = seed + 4;
  r.value5 = seed + 5;
  r.value6 = seed + 6;
  r.value7 = wide(seed + 7);
  r.value8 = -wide(seed + 8);
  return r;
}

inline cfg::ImageStream sampleImageStream(int32_t seed) {
  cfg::ImageStream r;
  r.value1 = seed + 1;
  r.value2 = seed + 2;
  r.value3 = wide(seed + 3);
  r.handle = sampleHandle(seed);
  return r;
}

inline cfg::ClientDescriptor sampleClientDescriptor(int32_t seed) {
  cfg::ClientDescriptor r;
  r.value1 = seed + 1;
  r.value2 = -(seed + 2);
  return r;
}

inline cfg::AssetInfo sampleAssetInfo(int32_t seed) {
  cfg::AssetInfo r;
  r.text1 = "asset " + std::to_string(seed);
  r.text2 = "r\xc3\xa9gion";  // text beyond ASCII
  r.client = sampleClientDescriptor(seed + 2);
  r.value1 = seed + 3;
  r.bufferDescriptors =
      vectorOf(sampleImageBufferDescriptor(seed + 4), sampleImageBufferDescriptor(seed + 5));
  r.bufferExtendInfos = {sampleImageBufferExtendInfo(seed + 6)};
  r.text3 = std::string("with\0zero", 9);
  return r;
}

inline cfg::StringKeyValue sampleStringKeyValue(int32_t seed) {
  cfg::StringKeyValue r;
  r.key = "key " + std::to_string(seed);
  r.value = "value " + std::to_string(seed);
  return r;
}

inline cfg::VxFDRequest sampleVxFDRequest(int32_t seed) {
  cfg::VxFDRequest r;
  r.value1 = seed + 1;
  r.handle = sampleHandle(seed + 2);
  r.text1 = "request " + std::to_string(seed);
  return r;
}

inline cfg::WaterMarkFileDescriptor sampleWaterMarkFileDescriptor(int32_t seed) {
  cfg::WaterMarkFileDescriptor r;
  r.text1 = "water mark " + std::to_string(seed);
  r.handle = sampleHandle(seed + 1);
  return r;
}

inline cfg::VxPostProcResult sampleVxPostProcResult(int32_t seed) {
  cfg::VxPostProcResult r;
  r.bufferDescriptors = vectorOf(sampleImageBufferDescriptor(seed + 1));
  r.valueList = {seed + 2, std::numeric_limits<int32_t>::max(), 0, -1};
  r.value1 = seed + 3;
  r.text1 = "post " + std::to_string(seed);
  r.value2 = seed + 4;
  r.value3 = seed + 5;
  r.bufferExtendInfos = {sampleImageBufferExtendInfo(seed + 6),
                         sampleImageBufferExtendInfo(seed + 7)};
  r.text2 = "proc " + std::to_string(seed);
  return r;
}

inline cfg::VxLivePhotoRequest sampleVxLivePhotoRequest(int32_t seed) {
  cfg::VxLivePhotoRequest r;
  r.handle = sampleHandle(seed);
  r.value1 = seed + 1;
  return r;
}

inline cfg::VxLivePhotoResult sampleVxLivePhotoResult(int32_t seed) {
  cfg::VxLivePhotoResult r;
  r.bufferInfo = sampleImageBufferInfo(seed);
  r.value1 = wide(seed + 1);
  r.value2 = -wide(seed + 2);
  r.value3 = seed + 3;
  r.value4 = seed + 4;
  r.value5 = seed + 5;
  r.value6 = seed + 6;
  r.value7 = seed + 7;
  return r;
}

inline cfg::VxLivePhotoGetTag sampleVxLivePhotoGetTag(int32_t seed) {
  cfg::VxLivePhotoGetTag r;
  r.text1 = "tag " + std::to_string(seed);
  r.value1 = wide(seed + 1);
  r.value2 = wide(seed + 2);
  r.value3 = std::numeric_limits<int64_t>::min() + seed;
  return r;
}

inline cfg::VxLivePhotoGetTagResult sampleVxLivePhotoGetTagResult(int32_t seed) {
  cfg::VxLivePhotoGetTagResult r;
  r.value1 = seed + 1;
  r.text1 = "tag result " + std::to_string(seed);
  r.text2 = "second text";
  return r;
}

}  // namespace consumer
