// One populated value of every record, every field set to something other than its
// default, descriptors included; and a copy of any record, duplicating descriptors.
#pragma once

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

#include <cstdint>
#include <type_traits>
#include <utility>

#include "TestHandles.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

// `seed` varies the values so that elements of one vector differ.
template <typename R>
R sample(int32_t seed = 0);

// A full specialization is not inline by itself; without the keyword, each test file that includes
// this header would define it again and linking would fail. The default seed of 0 comes from the
// general declaration, as a specialization may not repeat it.
template <>
inline ImageBufferDescriptor sample(int32_t seed) {
  ImageBufferDescriptor r;
  // Two descriptors and two integers. The seed goes into the integers as well as into value1, so
  // the handles of different elements differ too.
  r.handle = cfgsvr_test::handleOf(2, {seed, 4096});
  r.value1 = 1920 + seed;
  r.value2 = -1080;
  return r;
}

template <>
inline ImageBufferExtendInfo sample(int32_t seed) {
  ImageBufferExtendInfo r;
  r.value1 = 1 + seed;
  r.value2 = -2;
  // The two ends of the 32-bit range, with -1 after them, reveal a value that is narrowed or loses
  // its sign.
  r.value3 = INT32_MAX;
  r.value4 = INT32_MIN;
  r.value5 = -1;
  return r;
}

template <>
inline ImageBufferInfo sample(int32_t seed) {
  ImageBufferInfo r;
  r.value1 = 1 + seed;
  r.value2 = 2;
  r.value3 = 3;
  r.value4 = 4;
  r.value5 = 5;
  r.value6 = -6;
  // Needs more than 32 bits: cut to its low half it would be 0, the same as an unset number.
  r.value7 = int64_t{1} << 40;
  r.value8 = INT64_MIN;
  return r;
}

template <>
inline ImageStream sample(int32_t seed) {
  ImageStream r;
  r.value1 = 10 + seed;
  r.value2 = -20;
  // 3 * 2^33 is 25769803776. Its low 32 bits are zero and its high half is 6, so losing either
  // half changes the value.
  r.value3 = int64_t{3} << 33;
  r.handle = cfgsvr_test::handleOf(1, {seed});
  return r;
}

template <>
inline ClientDescriptor sample(int32_t seed) {
  ClientDescriptor r;
  r.value1 = 4242 + seed;
  r.value2 = -7;
  return r;
}

// Has to stand after the specializations it calls, since each of them must be declared before its
// first use.
template <>
inline AssetInfo sample(int32_t seed) {
  AssetInfo r;
  r.text1 = "asset";
  // Characters outside ASCII take several bytes in UTF-8, so the length in bytes is larger than
  // the number of characters.
  r.text2 = "caméra ✓";
  r.client = sample<ClientDescriptor>(seed);
  r.value1 = 99 + seed;
  // Fixed seeds 1 and 2 keep the two nested elements different from each other whatever seed the
  // caller passes.
  r.bufferDescriptors.push_back(sample<ImageBufferDescriptor>(1));
  r.bufferDescriptors.push_back(sample<ImageBufferDescriptor>(2));
  r.bufferExtendInfos.push_back(sample<ImageBufferExtendInfo>(1));
  r.text3 = "third";
  return r;
}

template <>
inline StringKeyValue sample(int32_t seed) {
  StringKeyValue r;
  r.key = "key" + std::to_string(seed);
  r.value = "value with \"quotes\"";
  return r;
}

template <>
inline VxFDRequest sample(int32_t seed) {
  VxFDRequest r;
  r.value1 = 5 + seed;
  r.handle = cfgsvr_test::handleOf(3, {1, 2, 3});
  r.text1 = "fd request";
  return r;
}

template <>
inline WaterMarkFileDescriptor sample(int32_t seed) {
  WaterMarkFileDescriptor r;
  r.text1 = "watermark" + std::to_string(seed);
  // One descriptor and no integers, which covers a handle whose integer list is empty.
  r.handle = cfgsvr_test::handleOf(1);
  return r;
}

template <>
inline VxPostProcResult sample(int32_t seed) {
  VxPostProcResult r;
  r.bufferDescriptors.push_back(sample<ImageBufferDescriptor>(seed));
  // The seed comes last, behind a negative number and the largest 32-bit one, so a list cut short
  // by one element loses the part that varies.
  r.valueList = {1, -1, INT32_MAX, seed};
  r.value1 = 11;
  r.text1 = "post";
  r.value2 = 22;
  r.value3 = 33;
  r.bufferExtendInfos.push_back(sample<ImageBufferExtendInfo>(1));
  r.bufferExtendInfos.push_back(sample<ImageBufferExtendInfo>(2));
  r.text2 = "processed";
  return r;
}

template <>
inline VxLivePhotoRequest sample(int32_t seed) {
  VxLivePhotoRequest r;
  r.handle = cfgsvr_test::handleOf(2);
  r.value1 = 77 + seed;
  return r;
}

template <>
inline VxLivePhotoResult sample(int32_t seed) {
  VxLivePhotoResult r;
  r.bufferInfo = sample<ImageBufferInfo>(seed);
  r.value1 = -1;
  r.value2 = int64_t{5} << 32;
  r.value3 = 3;
  r.value4 = 4;
  r.value5 = 5;
  r.value6 = 6;
  r.value7 = 7;
  return r;
}

template <>
inline VxLivePhotoGetTag sample(int32_t seed) {
  VxLivePhotoGetTag r;
  r.text1 = "tag" + std::to_string(seed);
  r.value1 = -1;
  // The sum is made in 64 bits and gives 4294967296, the first value past the unsigned 32-bit
  // range; in 32 bits it would wrap to 0.
  r.value2 = int64_t{4294967295} + 1;
  r.value3 = INT64_MAX;
  return r;
}

template <>
inline VxLivePhotoGetTagResult sample(int32_t seed) {
  VxLivePhotoGetTagResult r;
  // Seeds 0, 1 and 2 give -3, -2 and -1, so the value stays negative for them.
  r.value1 = -3 + seed;
  r.text1 = "tag";
  r.text2 = "result";
  return r;
}

// The fallback, chosen when a record has no dup() that can be called on a const object.
template <typename R, typename = void>
struct OwnsDescriptors : std::false_type {};
// The void_t argument is valid only if calling dup() on a const R& compiles. Then this
// specialization is preferred; otherwise it drops out silently and the general template applies.
template <typename R>
struct OwnsDescriptors<R, std::void_t<decltype(std::declval<const R&>().dup())>> : std::true_type {
};

// An equal, independent copy: records that own descriptors are duplicated.
template <typename R>
R copyOf(const R& record) {
  // Must be if constexpr: the branch not taken is never instantiated, so a record without dup()
  // still compiles, and so does one that cannot be copied.
  if constexpr (OwnsDescriptors<R>::value) {
    return record.dup();
  } else {
    return record;
  }
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
