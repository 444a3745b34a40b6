// The records from outside the project: each populated record, and a vector of each type
// that occurs in vectors, written to a parcel and read back into default values.
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>

#include "Samples.h"

namespace {

using namespace consumer;

// Empty when read equals written and the reader stopped where the writer did.
template <typename R>
std::string roundTrip(const R& written) {
  // A sample equal to the default would make the test empty: a reader that filled in nothing would
  // still produce an equal record.
  if (written == R()) return "the sample equals a default record";
  ndk::ScopedAParcel parcel(AParcel_create());
  if (binder_status_t s = written.writeToParcel(parcel.get()); s != STATUS_OK) {
    return "write failed with " + std::to_string(s);
  }
  // Writing leaves the position at the end of the data, so reading has to start again from the
  // front.
  AParcel_setDataPosition(parcel.get(), 0);
  R read;
  if (binder_status_t s = read.readFromParcel(parcel.get()); s != STATUS_OK) {
    return "read failed with " + std::to_string(s);
  }
  // A reader that leaves out trailing data could still return an equal record if the written field
  // is not compared. The position shows it: after a full read it equals the size of the data.
  if (AParcel_getDataPosition(parcel.get()) != AParcel_getDataSize(parcel.get())) {
    return "the reader stopped before the end";
  }
  if (read != written) return "wrote " + written.toString() + ", read " + read.toString();
  return "";
}

// Takes the same steps as roundTrip, but through the parcel helpers of the NDK, which write the
// element count and then the elements. An empty string again means success.
template <typename R>
std::string vectorRoundTrip(const std::vector<R>& written) {
  ndk::ScopedAParcel parcel(AParcel_create());
  if (binder_status_t s = ndk::AParcel_writeData(parcel.get(), written); s != STATUS_OK) {
    return "write failed with " + std::to_string(s);
  }
  AParcel_setDataPosition(parcel.get(), 0);
  std::vector<R> read;
  if (binder_status_t s = ndk::AParcel_readData(parcel.get(), &read); s != STATUS_OK) {
    return "read failed with " + std::to_string(s);
  }
  if (AParcel_getDataPosition(parcel.get()) != AParcel_getDataSize(parcel.get())) {
    return "the reader stopped before the end";
  }
  if (read != written) return "the vector read differs";
  return "";
}

// A handle read back holds descriptors of its own that name the written files, and a
// handle of other files with the same integers compares unequal.
std::string handleOwnership() {
  // Stays alive to the end of the function. Its descriptors remain open, so their numbers cannot
  // be given out again and comparing numbers below is meaningful.
  const NativeHandle written = sampleHandle(1);
  ndk::ScopedAParcel parcel(AParcel_create());
  if (binder_status_t s = written.writeToParcel(parcel.get()); s != STATUS_OK) {
    return "write failed with " + std::to_string(s);
  }
  AParcel_setDataPosition(parcel.get(), 0);
  NativeHandle read;
  if (binder_status_t s = read.readFromParcel(parcel.get()); s != STATUS_OK) {
    return "read failed with " + std::to_string(s);
  }
  if (!sameFiles(read, written)) return "the descriptors read name other files";
  // The same number on both sides would mean that two owners hold one descriptor, and the first to
  // close it would take it from the other.
  for (size_t i = 0; i < read.fds.size(); ++i) {
    if (read.fds[i].get() == written.fds[i].get()) return "a descriptor read is the one written";
  }
  if (sampleHandle(1) == written) return "handles of other files compare equal";
  return "";
}

}  // namespace

int main() {
  int failures = 0;
  // An empty error counts as success, so the result of each check can be passed in directly.
  auto report = [&failures](const std::string& error, const std::string& what) {
    if (error.empty()) return;
    std::fprintf(stderr, "records: %s: %s\n", what.c_str(), error.c_str());
    ++failures;
  };

  // The records have different types, so a tuple holds them. The temporaries are moved into it,
  // which matters for those that own descriptors and cannot be copied.
  const auto records = std::make_tuple(
      sampleImageBufferDescriptor(10), sampleImageBufferExtendInfo(20), sampleImageBufferInfo(30),
      sampleImageStream(40), sampleClientDescriptor(50), sampleAssetInfo(60),
      sampleStringKeyValue(70), sampleVxFDRequest(80), sampleWaterMarkFileDescriptor(90),
      sampleVxPostProcResult(100), sampleVxLivePhotoRequest(110), sampleVxLivePhotoResult(120),
      sampleVxLivePhotoGetTag(130), sampleVxLivePhotoGetTagResult(140), sampleHandle(150));
  // The fold over the comma operator checks the records from left to right and does not stop at a
  // failure. Each type's own descriptor string names it in the message.
  std::apply([&](const auto&... r) { (report(roundTrip(r), r.descriptor), ...); }, records);

  // Two elements each, so that the second can only be read correctly if the reader of the first
  // stopped exactly at its end.
  const auto vectors =
      std::make_tuple(vectorOf(sampleImageBufferDescriptor(1), sampleImageBufferDescriptor(2)),
                      vectorOf(sampleImageBufferExtendInfo(3), sampleImageBufferExtendInfo(4)),
                      vectorOf(sampleImageStream(5), sampleImageStream(6)),
                      vectorOf(sampleStringKeyValue(7), sampleStringKeyValue(8)),
                      vectorOf(sampleWaterMarkFileDescriptor(9), sampleWaterMarkFileDescriptor(10)),
                      vectorOf(sampleVxPostProcResult(11), sampleVxPostProcResult(12)));
  std::apply(
      [&](const auto&... v) {
        (report(vectorRoundTrip(v),
                std::string("vector of ") + std::decay_t<decltype(v)>::value_type::descriptor),
         ...);
      },
      vectors);

  // Runs apart from the tuple because it looks at descriptor numbers and file identity, which the
  // round trip of a handle does not report.
  report(handleOwnership(), "NativeHandle descriptors");

  if (failures != 0) return 1;
  std::puts("records: every record and record vector round-trips through a parcel");
  return 0;
}
