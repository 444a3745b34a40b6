// Encode plus decode of the largest records, beside a hand-written loop that writes and
// reads the very same bytes with the same parcel calls: what the shared record framing
// and the value codecs add over code written out field by field. Rows with descriptors are
// apart, since each descriptor costs a duplicate on write and a close afterwards.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Measure.h"
#include "Rows.h"

namespace cfgsvr_bench {

namespace {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;

constexpr size_t kElements = 16;

std::vector<cfgsvr::ImageBufferDescriptor> bufferDescriptors(bool withFds) {
  std::vector<cfgsvr::ImageBufferDescriptor> v(kElements);
  for (size_t i = 0; i < kElements; ++i) {
    if (withFds) v[i].handle.fds.emplace_back(::memfd_create("cfgsvr-bench", MFD_CLOEXEC));
    v[i].handle.ints = {1, 2};
    v[i].value1 = static_cast<int32_t>(i);
    v[i].value2 = 2;
  }
  return v;
}

std::vector<cfgsvr::ImageBufferExtendInfo> extendInfos() {
  std::vector<cfgsvr::ImageBufferExtendInfo> v(kElements);
  for (size_t i = 0; i < kElements; ++i) {
    v[i] = {static_cast<int32_t>(i), 2, 3, 4, int64_t{1} << 40};
  }
  return v;
}

cfgsvr::AssetInfo assetInfo(bool withFds) {
  cfgsvr::AssetInfo a;
  a.text1 = "asset";
  a.text2 = std::string(64, 'x');
  a.client.value1 = 7;
  a.client.value2 = 8;
  a.value1 = 9;
  a.bufferDescriptors = bufferDescriptors(withFds);
  a.bufferExtendInfos = extendInfos();
  a.text3 = "tail";
  return a;
}

cfgsvr::VxPostProcResult postProcResult(bool withFds) {
  cfgsvr::VxPostProcResult r;
  r.bufferDescriptors = bufferDescriptors(withFds);
  r.valueList.assign(kElements, 5);
  r.value1 = 1;
  r.text1 = "result";
  r.value2 = 2;
  r.value3 = 3;
  r.bufferExtendInfos = extendInfos();
  r.text2 = "done";
  return r;
}

// --- the hand-written loop: every field spelled out, sizes patched in place ------------

// Writes a zero size word and returns where it is; patch() fills it in at the end.
int32_t openFrame(AParcel* p) {
  const int32_t start = AParcel_getDataPosition(p);
  AParcel_writeInt32(p, 0);
  return start;
}
void closeFrame(AParcel* p, int32_t start) {
  const int32_t end = AParcel_getDataPosition(p);
  AParcel_setDataPosition(p, start);
  AParcel_writeInt32(p, end - start);
  AParcel_setDataPosition(p, end);
}
void writeText(AParcel* p, const std::string& s) {
  AParcel_writeString(p, s.data(), static_cast<int32_t>(s.size()));
}
void readText(const AParcel* p, std::string* s) {
  AParcel_readString(p, s, ndk::AParcel_stdStringAllocator);
}
void readInts(const AParcel* p, std::vector<int32_t>* v) {
  AParcel_readInt32Array(p, v, ndk::AParcel_stdVectorAllocator<int32_t>);
}
int32_t readWord(const AParcel* p) {
  int32_t v = 0;
  AParcel_readInt32(p, &v);
  return v;
}

void handWrite(AParcel* p, const std::vector<cfgsvr::ImageBufferDescriptor>& v) {
  AParcel_writeInt32(p, static_cast<int32_t>(v.size()));
  for (const cfgsvr::ImageBufferDescriptor& d : v) {
    AParcel_writeInt32(p, 1);
    const int32_t frame = openFrame(p);
    AParcel_writeInt32(p, 1);
    const int32_t handle = openFrame(p);
    AParcel_writeInt32(p, static_cast<int32_t>(d.handle.fds.size()));
    for (const ndk::ScopedFileDescriptor& fd : d.handle.fds) {
      AParcel_writeParcelFileDescriptor(p, fd.get());
    }
    AParcel_writeInt32Array(p, d.handle.ints.data(), static_cast<int32_t>(d.handle.ints.size()));
    closeFrame(p, handle);
    AParcel_writeInt32(p, d.value1);
    AParcel_writeInt32(p, d.value2);
    closeFrame(p, frame);
  }
}
void handRead(const AParcel* p, std::vector<cfgsvr::ImageBufferDescriptor>* v) {
  v->resize(static_cast<size_t>(readWord(p)));
  for (cfgsvr::ImageBufferDescriptor& d : *v) {
    readWord(p);  // marker
    readWord(p);  // size
    readWord(p);  // marker
    readWord(p);  // size
    const int32_t fds = readWord(p);
    for (int32_t i = 0; i < fds; ++i) {
      int fd = -1;
      AParcel_readParcelFileDescriptor(p, &fd);
      d.handle.fds.emplace_back(fd);
    }
    readInts(p, &d.handle.ints);
    d.value1 = readWord(p);
    d.value2 = readWord(p);
  }
}
void handWrite(AParcel* p, const std::vector<cfgsvr::ImageBufferExtendInfo>& v) {
  AParcel_writeInt32(p, static_cast<int32_t>(v.size()));
  for (const cfgsvr::ImageBufferExtendInfo& e : v) {
    AParcel_writeInt32(p, 1);
    const int32_t frame = openFrame(p);
    AParcel_writeInt32(p, e.value1);
    AParcel_writeInt32(p, e.value2);
    AParcel_writeInt32(p, e.value3);
    AParcel_writeInt32(p, e.value4);
    AParcel_writeInt64(p, e.value5);
    closeFrame(p, frame);
  }
}
void handRead(const AParcel* p, std::vector<cfgsvr::ImageBufferExtendInfo>* v) {
  v->resize(static_cast<size_t>(readWord(p)));
  for (cfgsvr::ImageBufferExtendInfo& e : *v) {
    readWord(p);  // marker
    readWord(p);  // size
    e.value1 = readWord(p);
    e.value2 = readWord(p);
    e.value3 = readWord(p);
    e.value4 = readWord(p);
    AParcel_readInt64(p, &e.value5);
  }
}

void handWrite(AParcel* p, const cfgsvr::AssetInfo& a) {
  const int32_t frame = openFrame(p);
  writeText(p, a.text1);
  writeText(p, a.text2);
  AParcel_writeInt32(p, 1);
  const int32_t client = openFrame(p);
  AParcel_writeInt32(p, a.client.value1);
  AParcel_writeInt32(p, a.client.value2);
  closeFrame(p, client);
  AParcel_writeInt32(p, a.value1);
  handWrite(p, a.bufferDescriptors);
  handWrite(p, a.bufferExtendInfos);
  writeText(p, a.text3);
  closeFrame(p, frame);
}
void handRead(const AParcel* p, cfgsvr::AssetInfo* a) {
  readWord(p);  // size
  readText(p, &a->text1);
  readText(p, &a->text2);
  readWord(p);  // marker
  readWord(p);  // size
  a->client.value1 = readWord(p);
  a->client.value2 = readWord(p);
  a->value1 = readWord(p);
  handRead(p, &a->bufferDescriptors);
  handRead(p, &a->bufferExtendInfos);
  readText(p, &a->text3);
}

void handWrite(AParcel* p, const cfgsvr::VxPostProcResult& r) {
  const int32_t frame = openFrame(p);
  handWrite(p, r.bufferDescriptors);
  AParcel_writeInt32Array(p, r.valueList.data(), static_cast<int32_t>(r.valueList.size()));
  AParcel_writeInt32(p, r.value1);
  writeText(p, r.text1);
  AParcel_writeInt32(p, r.value2);
  AParcel_writeInt32(p, r.value3);
  handWrite(p, r.bufferExtendInfos);
  writeText(p, r.text2);
  closeFrame(p, frame);
}
void handRead(const AParcel* p, cfgsvr::VxPostProcResult* r) {
  readWord(p);  // size
  handRead(p, &r->bufferDescriptors);
  readInts(p, &r->valueList);
  r->value1 = readWord(p);
  readText(p, &r->text1);
  r->value2 = readWord(p);
  r->value3 = readWord(p);
  handRead(p, &r->bufferExtendInfos);
  readText(p, &r->text2);
}

// --- the rows ------------------------------------------------------------------------------

// The words of a parcel, objects read as the integers they are written as.
std::vector<int32_t> wordsOf(const AParcel* p) {
  std::vector<int32_t> words(static_cast<size_t>(AParcel_getDataSize(p)) / 4);
  AParcel_setDataPosition(p, 0);
  for (int32_t& w : words) AParcel_readInt32(p, &w);
  return words;
}

// Both loops must write the same bytes and read back the same record, or the comparison
// means nothing: checked once, before any row runs.
template <typename R>
void checkSameBytes(const R& record, const char* name) {
  ndk::ScopedAParcel codec(AParcel_create());
  ndk::ScopedAParcel hand(AParcel_create());
  record.writeToParcel(codec.get());
  handWrite(hand.get(), record);
  R read;
  AParcel_setDataPosition(hand.get(), 0);
  handRead(hand.get(), &read);
  if (wordsOf(codec.get()) != wordsOf(hand.get()) || !(read == record)) {
    std::fprintf(stderr, "the hand-written %s loop does not match the record codec\n", name);
    std::abort();
  }
}

template <typename R>
void setRecordCounters(benchmark::State& state, const std::string& prefix, const R& record,
                       const AParcel* parcel) {
  state.counters[prefix + kRecordBytes] = AParcel_getDataSize(parcel);
  state.counters[prefix + kDescriptors] = static_cast<double>(
      record.bufferDescriptors.size() * record.bufferDescriptors[0].handle.fds.size());
}

// One pass of each: written from position 0 of a parcel kept for the whole run, which
// overwrites the same bytes (and drops the descriptors of the previous pass), and read back;
// every write renews the read budget. Not inlined, so that a profile can single out either.
template <typename R>
[[gnu::noinline]] void codecPass(AParcel* parcel, const R& record) {
  AParcel_setDataPosition(parcel, 0);
  record.writeToParcel(parcel);
  AParcel_setDataPosition(parcel, 0);
  R read;
  benchmark::DoNotOptimize(read.readFromParcel(parcel));
}

template <typename R>
[[gnu::noinline]] void handPass(AParcel* parcel, const R& record) {
  AParcel_setDataPosition(parcel, 0);
  handWrite(parcel, record);
  AParcel_setDataPosition(parcel, 0);
  R read;
  handRead(parcel, &read);
  benchmark::DoNotOptimize(read.value1);
}

// The record codec ("record/...") and the hand-written loop ("hand/...") in turns.
template <typename R>
void RecordRoundTrip(benchmark::State& state, R (*make)(bool), bool withFds) {
  const R record = make(withFds);
  ndk::ScopedAParcel codec(AParcel_create());
  ndk::ScopedAParcel hand(AParcel_create());
  pairedMeanLoop(
      state, "hand:", [&] { codecPass(codec.get(), record); },
      [&] { handPass(hand.get(), record); });
  setRecordCounters(state, "", record, codec.get());
  setRecordCounters(state, "hand:", record, hand.get());
}

}  // namespace

void registerRecordRows() {
  for (bool fds : {false, true}) {
    checkSameBytes(assetInfo(fds), "AssetInfo");
    checkSameBytes(postProcResult(fds), "VxPostProcResult");
  }
  for (bool fds : {false, true}) {
    const std::string suffix = fds ? "+fds" : "";
    benchmark::RegisterBenchmark(("record/AssetInfo" + suffix).c_str(),
                                 RecordRoundTrip<cfgsvr::AssetInfo>, assetInfo, fds);
    benchmark::RegisterBenchmark(("record/VxPostProcResult" + suffix).c_str(),
                                 RecordRoundTrip<cfgsvr::VxPostProcResult>, postProcResult, fds);
  }
}

}  // namespace cfgsvr_bench
