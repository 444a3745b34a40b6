// Values for the cross-process tests, each field distinct, every handle holding
// descriptors of fresh memory files.
#pragma once

#include <sys/mman.h>

#include <string>
#include <vector>

#include "Describe.h"

namespace cfgsvr_transport_test {

// Each descriptor gets a new file and so its own inode, which lets describe() tell them apart. The
// handle owns them and closes them when it is destroyed.
inline NativeHandle sampleHandle(int fds, int seed) {
  NativeHandle h;
  for (int i = 0; i < fds; ++i) h.fds.emplace_back(::memfd_create("transport", MFD_CLOEXEC));
  h.ints = {seed, -seed, 7};
  return h;
}

inline cfgsvr::ImageBufferDescriptor sampleBufferDescriptor(int seed) {
  cfgsvr::ImageBufferDescriptor r;
  // Odd seeds give two descriptors and even ones give one, so neighbouring records differ in
  // handle size. Seeds are expected to be non-negative.
  r.handle = sampleHandle(1 + seed % 2, seed);
  r.value1 = seed + 1;
  r.value2 = -seed;
  return r;
}

inline std::vector<cfgsvr::ImageStream> sampleStreams() {
  std::vector<cfgsvr::ImageStream> v;
  for (int i = 0; i < 3; ++i) {
    cfgsvr::ImageStream s;
    s.value1 = i;
    s.value2 = -i;
    // Needs more than 32 bits from the second stream on: i = 2 gives 2199023255557. A value cut to
    // 32 bits would read 5 in all three.
    s.value3 = (int64_t{i} << 40) + 5;
    s.handle = sampleHandle(2, i);
    // Moved because the handle's descriptors cannot be copied.
    v.push_back(std::move(s));
  }
  return v;
}

inline std::vector<cfgsvr::VxPostProcResult> samplePostProcResults() {
  std::vector<cfgsvr::VxPostProcResult> v;
  for (int i = 0; i < 2; ++i) {
    cfgsvr::VxPostProcResult r;
    // Seeds 0, 1, 2 and then 10, 11, 12, so each result holds three buffers with one, two and one
    // descriptors.
    for (int j = 0; j < 3; ++j) r.bufferDescriptors.push_back(sampleBufferDescriptor(i * 10 + j));
    r.valueList = {i, 2, 3};
    r.value1 = 11 + i;
    r.text1 = "post";
    r.value2 = 22;
    r.value3 = 33;
    cfgsvr::ImageBufferExtendInfo e;
    e.value1 = 1;
    e.value5 = int64_t{1} << 50;
    r.bufferExtendInfos.push_back(e);
    r.text2 = "processed";
    v.push_back(std::move(r));
  }
  return v;
}

inline cfgsvr::ImageBufferInfo sampleBufferInfo() {
  cfgsvr::ImageBufferInfo r;
  r.value1 = 1;
  r.value2 = 2;
  r.value6 = -6;
  r.value7 = int64_t{1} << 40;
  // The lowest 64-bit value, to catch a lost sign or a narrower type on the way. Fields not set
  // here keep their defaults.
  r.value8 = INT64_MIN;
  return r;
}

inline cfgsvr::VxLivePhotoResult sampleLivePhotoResult() {
  cfgsvr::VxLivePhotoResult r;
  r.bufferInfo = sampleBufferInfo();
  r.value1 = -1;
  // The low 32 bits are all zero, so a truncated copy would read 0.
  r.value2 = int64_t{5} << 32;
  r.value7 = 7;
  return r;
}

inline cfgsvr::VxLivePhotoGetTagResult sampleTagResult() {
  cfgsvr::VxLivePhotoGetTagResult r;
  r.value1 = -3;
  r.text1 = "tag";
  r.text2 = "result";
  return r;
}

inline std::vector<cfgsvr::StringKeyValue> sampleKeyValues() {
  std::vector<cfgsvr::StringKeyValue> v(2);
  v[0].key = "iso";
  v[0].value = "800";
  v[1].key = "caméra";
  // The explicit length of 9 keeps the zero byte and what follows. Without it the string would end
  // after "zero", and a transport that stops at a zero byte would go unnoticed.
  v[1].value = std::string("zero\0byte", 9);
  return v;
}

inline cfgsvr::AssetInfo sampleAsset() {
  cfgsvr::AssetInfo r;
  r.text1 = "asset";
  r.text2 = "banner";
  r.client.value1 = 4242;
  r.client.value2 = -7;
  r.value1 = 99;
  // Seeds 1 and 2 give two descriptors and then one, so describe() lists three inodes for this
  // asset.
  r.bufferDescriptors.push_back(sampleBufferDescriptor(1));
  r.bufferDescriptors.push_back(sampleBufferDescriptor(2));
  r.text3 = "third";
  return r;
}

}  // namespace cfgsvr_transport_test
