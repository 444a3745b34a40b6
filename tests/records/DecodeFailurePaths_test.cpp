// The path a record reader gives for a failure, read on its own: the record's name, then
// the field, element and descriptor that could not be read, then the status.
#include <android/binder_host.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RawParcel.h"
#include "Samples.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

using cfgsvr_test::RawParcel;

template <typename R>
binder_status_t readInto(const AParcel* in) {
  R record;
  return record.readFromParcel(in);
}

// Where a descriptor object belongs, a plain integer: the handle's first descriptor cannot
// be read. Integers follow so that the parcel holds enough bytes for a descriptor.
void handleWithoutItsDescriptor(RawParcel& p) {
  p.int32(1).framed([](RawParcel& h) { h.int32(1).int32(7).int32(0).int32(0).int32(0); });
}

struct PathCase {
  const char* why;
  RawParcel::Writes bytes;
  std::function<binder_status_t(const AParcel*)> read;
  const char* expected;
};

const PathCase kPaths[] = {
    {"the record's own size field", [](RawParcel& p) { p.int32(3); }, readInto<ClientDescriptor>,
     "ClientDescriptor: STATUS_BAD_VALUE"},
    {"a field that the parcel ends inside",
     [](RawParcel& p) { p.sized(64, [](RawParcel& f) { f.int32(1).int32(2); }); },
     readInto<ImageBufferExtendInfo>, "ImageBufferExtendInfo: value3: STATUS_NOT_ENOUGH_DATA"},
    {"an absent text",
     [](RawParcel& p) { p.framed([](RawParcel& f) { f.text("key").absentText(); }); },
     readInto<StringKeyValue>, nullptr},
    {"a nested record marked absent",
     [](RawParcel& p) { p.framed([](RawParcel& f) { f.text("a").text("b").int32(0); }); },
     readInto<AssetInfo>, "AssetInfo: client: STATUS_UNEXPECTED_NULL"},
    {"a field of a nested record",
     [](RawParcel& p) {
       p.sized(64, [](RawParcel& f) { f.int32(1).sized(40, [](RawParcel& b) { b.int32(1); }); });
     },
     readInto<VxLivePhotoResult>, "VxLivePhotoResult: bufferInfo.value2: STATUS_NOT_ENOUGH_DATA"},
    {"an element of a vector",
     [](RawParcel& p) {
       p.framed([](RawParcel& f) {
         f.elements({[](RawParcel& e) { e.record(sample<ImageBufferDescriptor>()); },
                     [](RawParcel& e) { e.int32(0); }});
       });
     },
     readInto<VxPostProcResult>, "VxPostProcResult: bufferDescriptors[1]: STATUS_UNEXPECTED_NULL"},
    {"a descriptor inside a handle", [](RawParcel& p) { p.framed(handleWithoutItsDescriptor); },
     readInto<ImageBufferDescriptor>, "ImageBufferDescriptor: handle.fds[0]: STATUS_BAD_VALUE"},
    {"a descriptor of an element of a nested vector",
     [](RawParcel& p) {
       p.framed([](RawParcel& f) {
         f.text("a").text("b").record(sample<ClientDescriptor>()).int32(7);
         f.elements({[](RawParcel& e) { e.record(sample<ImageBufferDescriptor>()); },
                     [](RawParcel& e) { e.int32(1).framed(handleWithoutItsDescriptor); }});
       });
     },
     readInto<AssetInfo>, "AssetInfo: bufferDescriptors[1].handle.fds[0]: STATUS_BAD_VALUE"},
};

TEST(ARecordReader, NamesTheFieldElementAndDescriptorThatFailed) {
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.why);
    RawParcel parcel;
    c.bytes(parcel);
    EXPECT_NE(STATUS_OK, c.read(parcel.rewind()));
    const char* path = ABinderHost_lastDecodeFailure();
    ASSERT_NE(nullptr, path);
    if (c.expected != nullptr) {
      EXPECT_EQ(c.expected, std::string(path));
    } else {
      // The status of a refused allocation is the platform's; the place is ours.
      EXPECT_EQ(0u, std::string(path).rfind("StringKeyValue: value: ", 0)) << path;
    }
  }
}

TEST(ARecordReader, NotesNothingWhileReadingSucceeds) {
  RawParcel failing;
  failing.int32(3);
  ASSERT_NE(STATUS_OK, readInto<ClientDescriptor>(failing.rewind()));
  const std::string before = ABinderHost_lastDecodeFailure();

  RawParcel parcel;
  parcel.record(sample<AssetInfo>());
  AssetInfo read;
  ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.rewind(), &read));
  EXPECT_EQ(before, ABinderHost_lastDecodeFailure());
}

}  // namespace
}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
