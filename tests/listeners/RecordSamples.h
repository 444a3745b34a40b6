// Records for the listener tests: samples with a distinct value in every field, so that a
// field lost, swapped or cut short on the way shows, and views of records as tuples, so
// that what was sent can be compared with what arrived. A descriptor is seen by the inode
// of its file: the receiver holds a descriptor of its own for the same file.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ClientDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferExtendInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageStream.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTagResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ListenerTestSupport.h"

namespace cfgsvr_test {

using aidl::android::hardware::common::NativeHandle;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::AssetInfo;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::ClientDescriptor;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferDescriptor;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferExtendInfo;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferInfo;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageStream;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::StringKeyValue;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoGetTagResult;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoResult;
using aidl::vendor::tarvic::hardware::camera::cfgsvr::VxPostProcResult;

// --- samples ----------------------------------------------------------------------------

inline ImageBufferDescriptor sampleBufferDescriptor(int32_t seed, int fdCount) {
  ImageBufferDescriptor r;
  // The two ints differ in sign, so an exchange of them shows for a seed other than zero.
  r.handle = handleOf(static_cast<size_t>(fdCount), {seed, -seed});
  // Offsets and signs keep the fields apart from each other and from the handle's ints: seed 100
  // gives 101 here, -102 in value2, and 100 and -100 in the handle.
  r.value1 = seed + 1;
  r.value2 = -(seed + 2);
  return r;
}

inline ImageBufferExtendInfo sampleExtendInfo(int32_t seed) {
  ImageBufferExtendInfo r;
  r.value1 = seed;
  r.value2 = seed + 1;
  r.value3 = seed + 2;
  r.value4 = seed + 3;
  // The low 32 bits are all ones whatever the seed, so a value cut to an int32 would read -1. Seed
  // 1 gives 1099511627775. Multiplying instead of shifting keeps a negative seed well defined.
  r.value5 = (int64_t{seed} * (int64_t{1} << 40)) - 1;  // needs all 64 bits
  return r;
}

inline ImageBufferInfo sampleBufferInfo(int32_t seed) {
  ImageBufferInfo r;
  r.value1 = seed;
  r.value2 = seed + 1;
  r.value3 = seed + 2;
  r.value4 = seed + 3;
  r.value5 = seed + 4;
  r.value6 = seed + 5;
  // The low 32 bits of both wide fields are zero, so a cut to an int32 would leave 0. Seed 8 gives
  // 549755813888 here and -2199023255552 in value8; the two differ in size and in sign.
  r.value7 = int64_t{seed} * (int64_t{1} << 36);
  r.value8 = -(int64_t{seed} * (int64_t{1} << 38));
  return r;
}

inline ImageStream sampleStream(int32_t seed, int fdCount) {
  ImageStream r;
  r.value1 = seed;
  r.value2 = -seed;
  // Seed 2 gives 17179869191, of which an int32 would keep only the 7.
  r.value3 = (int64_t{seed} * (int64_t{1} << 33)) + 7;
  // Steps of ten keep the ints of neighbouring streams apart: seed 2 gives 20 and 21, seed 3 gives
  // 30 and 31.
  r.handle = handleOf(static_cast<size_t>(fdCount), {seed * 10, seed * 10 + 1});
  return r;
}

inline VxPostProcResult samplePostProcResult(int32_t seed, int descriptorCount) {
  VxPostProcResult r;
  for (int i = 0; i < descriptorCount; ++i) {
    // Descriptor counts alternate between one and two, so a descriptor handed to the wrong record
    // changes two views. Seed 2 with three records gives the seeds 200, 201 and 202 and 1 + 2 + 1
    // = 4 descriptors.
    r.bufferDescriptors.push_back(sampleBufferDescriptor(seed * 100 + i, 1 + i % 2));
  }
  r.valueList = {seed, 0, -1, INT32_MAX, INT32_MIN};
  r.value1 = seed + 1;
  r.text1 = "post-" + std::to_string(seed);
  r.value2 = seed + 2;
  r.value3 = seed + 3;
  // The offset of 50 keeps the two elements from sharing a value: seed 1 gives 1 to 4 in the first
  // and 51 to 54 in the second, so an exchange of the two shows.
  r.bufferExtendInfos = {sampleExtendInfo(seed), sampleExtendInfo(seed + 50)};
  // A hex escape runs on for as long as hex digits follow. The letter s is none, so the second
  // escape ends where it should; a letter from a to f there would need the literal split in two.
  r.text2 = "r\xC3\xA9sultat";  // two-byte UTF-8 sequence
  return r;
}

inline VxLivePhotoResult sampleLivePhotoResult(int32_t seed) {
  VxLivePhotoResult r;
  r.bufferInfo = sampleBufferInfo(seed);
  // The seed must not be negative: both this sum and the difference below would then leave the
  // int64 range.
  r.value1 = INT64_MIN + seed;
  r.value2 = INT64_MAX - seed;
  r.value3 = seed + 3;
  r.value4 = seed + 4;
  r.value5 = seed + 5;
  r.value6 = seed + 6;
  r.value7 = seed + 7;
  return r;
}

inline VxLivePhotoGetTagResult sampleTagResult(int32_t seed) {
  VxLivePhotoGetTagResult r;
  r.value1 = seed;
  r.text1 = "tag-" + std::to_string(seed);
  r.text2 = "";
  return r;
}

// Taking both texts by value and moving them in lets callers pass literals or their own strings
// alike.
inline StringKeyValue keyValue(std::string key, std::string value) {
  StringKeyValue r;
  r.key = std::move(key);
  r.value = std::move(value);
  return r;
}

// Negative seeds work too: seed -1 gives client values 0 and -1 and a value1 of 2.
inline AssetInfo sampleAsset(int32_t seed, int descriptorCount) {
  AssetInfo r;
  r.text1 = "asset-" + std::to_string(seed);
  r.text2 = "";
  r.client.value1 = seed + 1;
  r.client.value2 = -(seed + 2);
  r.value1 = seed + 3;
  for (int i = 0; i < descriptorCount; ++i) {
    r.bufferDescriptors.push_back(sampleBufferDescriptor(seed * 100 + i, 1 + i % 2));
  }
  r.bufferExtendInfos = {sampleExtendInfo(seed)};
  // The text is longer than 255, so a length squeezed into one byte would come out as 44.
  r.text3 = std::string(300, 'z');
  return r;
}

// Every descriptor inside the records, in order.
inline std::vector<int> descriptorsIn(const NativeHandle& h) {
  std::vector<int> fds;
  // The numbers are only borrowed. The record still owns the descriptors and closes them when it
  // goes, so the result must not outlive the record and must not be closed by the caller.
  for (const ndk::ScopedFileDescriptor& fd : h.fds) fds.push_back(fd.get());
  return fds;
}
// The lists are joined without a mark between records: one record with one descriptor and one with
// two give three numbers, in record order.
inline std::vector<int> descriptorsIn(const std::vector<ImageBufferDescriptor>& v) {
  std::vector<int> fds;
  for (const ImageBufferDescriptor& d : v) {
    for (int fd : descriptorsIn(d.handle)) fds.push_back(fd);
  }
  return fds;
}
inline std::vector<int> descriptorsIn(const std::vector<ImageStream>& v) {
  std::vector<int> fds;
  for (const ImageStream& s : v) {
    for (int fd : descriptorsIn(s.handle)) fds.push_back(fd);
  }
  return fds;
}
// Of the fields that viewOf lists for this record, bufferDescriptors is the only one that carries
// handles; the same holds for AssetInfo below.
inline std::vector<int> descriptorsIn(const VxPostProcResult& r) {
  return descriptorsIn(r.bufferDescriptors);
}
inline std::vector<int> descriptorsIn(const std::vector<VxPostProcResult>& v) {
  std::vector<int> fds;
  for (const VxPostProcResult& r : v) {
    for (int fd : descriptorsIn(r)) fds.push_back(fd);
  }
  return fds;
}
inline std::vector<int> descriptorsIn(const AssetInfo& r) {
  return descriptorsIn(r.bufferDescriptors);
}

// --- views ------------------------------------------------------------------------------

inline auto viewOf(const NativeHandle& h) { return std::make_tuple(inodesOf(h), h.ints); }
inline auto viewOf(const ImageBufferDescriptor& r) {
  return std::make_tuple(viewOf(r.handle), r.value1, r.value2);
}
// A field that is missing from its tuple is never compared, so a field added to a record has to be
// added to its view as well.
inline auto viewOf(const ImageBufferExtendInfo& r) {
  return std::make_tuple(r.value1, r.value2, r.value3, r.value4, r.value5);
}
inline auto viewOf(const ImageBufferInfo& r) {
  return std::make_tuple(r.value1, r.value2, r.value3, r.value4, r.value5, r.value6, r.value7,
                         r.value8);
}
inline auto viewOf(const ImageStream& r) {
  return std::make_tuple(r.value1, r.value2, r.value3, viewOf(r.handle));
}
inline auto viewOf(const StringKeyValue& r) { return std::make_tuple(r.key, r.value); }
inline auto viewOf(const ClientDescriptor& r) { return std::make_tuple(r.value1, r.value2); }

// The element type is whatever the view returns for one record, worked out without building a
// record. Order and count are kept, so a lost, doubled or moved element makes two views differ.
template <typename R, typename View>
auto mapViews(const std::vector<R>& v, View view) {
  std::vector<decltype(view(std::declval<const R&>()))> views;
  for (const R& r : v) views.push_back(view(r));
  return views;
}
// The views of the two larger records below need this overload and the next one, because the
// general template for vectors comes only after them. The lambda is needed because viewOf is a set
// of overloads and cannot be passed by its bare name.
inline auto viewOf(const std::vector<ImageBufferDescriptor>& v) {
  return mapViews(v, [](const ImageBufferDescriptor& r) { return viewOf(r); });
}
inline auto viewOf(const std::vector<ImageBufferExtendInfo>& v) {
  return mapViews(v, [](const ImageBufferExtendInfo& r) { return viewOf(r); });
}

inline auto viewOf(const VxPostProcResult& r) {
  return std::make_tuple(viewOf(r.bufferDescriptors), r.valueList, r.value1, r.text1, r.value2,
                         r.value3, viewOf(r.bufferExtendInfos), r.text2);
}
inline auto viewOf(const VxLivePhotoResult& r) {
  return std::make_tuple(viewOf(r.bufferInfo), r.value1, r.value2, r.value3, r.value4, r.value5,
                         r.value6, r.value7);
}
inline auto viewOf(const VxLivePhotoGetTagResult& r) {
  return std::make_tuple(r.value1, r.text1, r.text2);
}
inline auto viewOf(const AssetInfo& r) {
  return std::make_tuple(r.text1, r.text2, viewOf(r.client), r.value1, viewOf(r.bufferDescriptors),
                         viewOf(r.bufferExtendInfos), r.text3);
}

// This has to stay below the overloads for single records. The records live in another namespace,
// so the call inside finds only the overloads of this namespace that are declared before it.
template <typename R>
auto viewOf(const std::vector<R>& v) {
  return mapViews(v, [](const R& r) { return viewOf(r); });
}

// Matches an argument whose fields equal those of the record that was sent, descriptors
// by the files they refer to. Use it in an expectation: the received descriptors are open
// only while the call runs.
MATCHER_P(LooksLike, view, "whose fields are " + ::testing::PrintToString(view)) {
  const auto actual = viewOf(arg);
  *result_listener << "whose fields are " << ::testing::PrintToString(actual);
  return actual == view;
}

// The view is taken here and holds copies of the fields, so the matcher does not need the record
// afterwards. That is why a temporary such as AssetInfo() can be passed.
template <typename R>
auto looksLike(const R& sent) {
  return LooksLike(viewOf(sent));
}

}  // namespace cfgsvr_test
