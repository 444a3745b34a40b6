// Every record, written and read back: populated and default values, alone, as vector
// elements, and as a newer peer sends them.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BannerStatus.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "RawParcel.h"
#include "Samples.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

using cfgsvr_test::int32At;
using cfgsvr_test::nextInt32;
using cfgsvr_test::RawParcel;

// A marker written right behind a record or a vector. Reading it back intact shows that the reader
// stopped exactly at the end of the data, neither short of it nor beyond it.
constexpr int32_t kAfter = 0x5a5a5a5a;

// Holds no state: the fixture only carries the record type, and each test builds its own parcel
// and values.
template <typename R>
class ARecord : public ::testing::Test {};

using AllRecords =
    ::testing::Types<ImageBufferDescriptor, ImageBufferExtendInfo, ImageBufferInfo, ImageStream,
                     ClientDescriptor, AssetInfo, StringKeyValue, VxFDRequest,
                     WaterMarkFileDescriptor, VxPostProcResult, VxLivePhotoRequest,
                     VxLivePhotoResult, VxLivePhotoGetTag, VxLivePhotoGetTagResult>;
// A type added to the list also needs a specialization of sample() in Samples.h. The general
// template there is declared without a body, so a missing specialization shows up only at link
// time.
TYPED_TEST_SUITE(ARecord, AllRecords);

TYPED_TEST(ARecord, ReadsBackEqualToWhatWasWritten) {
  const TypeParam written = sample<TypeParam>();
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, written.writeToParcel(parcel.get()));
  // Taken before the rewind, so that the reader's final position can be compared with where the
  // writer stopped.
  const int32_t end = parcel.position();

  TypeParam read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(written, read) << "written: " << written.toString() << "\nread:    " << read.toString();
  EXPECT_EQ(end, AParcel_getDataPosition(parcel.get()));
}

TYPED_TEST(ARecord, DeclaresAsItsSizeTheBytesItWrote) {
  RawParcel parcel;
  // Two leading integers make the record start at offset 8 instead of 0. A size measured from the
  // start of the parcel would then be 8 too large and be noticed.
  parcel.int32(1).int32(2);
  ASSERT_EQ(STATUS_OK, sample<TypeParam>().writeToParcel(parcel.get()));
  // The size is the record's first integer and counts its own four bytes. A record running from
  // offset 8 to offset 40, for example, must declare 40 - 8 = 32.
  EXPECT_EQ(parcel.position() - 8, int32At(parcel.get(), 8));
}

TYPED_TEST(ARecord, ReadsBackADefaultRecordAsDefault) {
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, TypeParam().writeToParcel(parcel.get()));

  // Reading goes into a populated record, so each field has to be overwritten or emptied. Starting
  // from a default one, a field the reader forgot would still compare equal.
  TypeParam read = sample<TypeParam>();
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(TypeParam(), read) << read.toString();
}

// A newer revision of the record appends fields; this reader knows none of them.
TYPED_TEST(ARecord, SkipsWhatANewerPeerAppendedAndContinuesAfterTheRecord) {
  const TypeParam written = sample<TypeParam>();
  RawParcel newer;
  ASSERT_EQ(STATUS_OK, written.writeToParcel(newer.get()));
  newer.int64(-5).text("a field added later").int32Array({1, 2, 3});
  // The record starts at offset 0, so the current position is also its total size. Patching that
  // in makes the appended fields part of the record, while kAfter, written afterwards, lies just
  // outside it.
  newer.patchInt32(0, newer.position()).int32(kAfter);

  TypeParam read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(newer.rewind()));
  EXPECT_EQ(written, read) << read.toString();
  EXPECT_EQ(kAfter, nextInt32(newer.get()));
}

TEST(TheRecordDescriptors, NameThePackageAndTheRecord) {
  struct Case {
    const char* descriptor;
    const char* name;
  };
  const Case cases[] = {
      {ImageBufferDescriptor::descriptor, "ImageBufferDescriptor"},
      {ImageBufferExtendInfo::descriptor, "ImageBufferExtendInfo"},
      {ImageBufferInfo::descriptor, "ImageBufferInfo"},
      {ImageStream::descriptor, "ImageStream"},
      {ClientDescriptor::descriptor, "ClientDescriptor"},
      {AssetInfo::descriptor, "AssetInfo"},
      {StringKeyValue::descriptor, "StringKeyValue"},
      {VxFDRequest::descriptor, "VxFDRequest"},
      {WaterMarkFileDescriptor::descriptor, "WaterMarkFileDescriptor"},
      {VxPostProcResult::descriptor, "VxPostProcResult"},
      {VxLivePhotoRequest::descriptor, "VxLivePhotoRequest"},
      {VxLivePhotoResult::descriptor, "VxLivePhotoResult"},
      {VxLivePhotoGetTag::descriptor, "VxLivePhotoGetTag"},
      {VxLivePhotoGetTagResult::descriptor, "VxLivePhotoGetTagResult"},
  };
  for (const Case& c : cases) {
    // The descriptor is the AIDL package, a dot and the record's bare name, without the C++
    // namespace form.
    EXPECT_EQ(std::string("vendor.tarvic.hardware.camera.cfgsvr.") + c.name, c.descriptor);
  }
}

template <typename R>
class AVectorOfRecords : public ::testing::Test {};

using RecordsInVectors =
    ::testing::Types<ImageBufferDescriptor, ImageBufferExtendInfo, WaterMarkFileDescriptor,
                     ImageStream, VxPostProcResult, StringKeyValue>;
// The list mixes records that hold handles, records of plain numbers or texts, and
// VxPostProcResult, which itself contains vectors of records.
TYPED_TEST_SUITE(AVectorOfRecords, RecordsInVectors);

TYPED_TEST(AVectorOfRecords, ReadsBackEveryElementInOrder) {
  std::vector<TypeParam> written;
  // Seeds 0, 1 and 2 give three different elements, so a swapped or repeated element fails the
  // comparison.
  for (int32_t seed = 0; seed < 3; ++seed) written.push_back(sample<TypeParam>(seed));
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, ndk::AParcel_writeData(parcel.get(), written));
  parcel.int32(kAfter);

  std::vector<TypeParam> read;
  ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.rewind(), &read));
  EXPECT_EQ(written, read);
  EXPECT_EQ(kAfter, nextInt32(parcel.get()));
}

TYPED_TEST(AVectorOfRecords, ReadsBackAnEmptyVectorOverAFullOne) {
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, ndk::AParcel_writeData(parcel.get(), std::vector<TypeParam>()));

  std::vector<TypeParam> read;
  // The one element already present must go: a reader that only appended, or returned early on
  // length zero, would leave it behind.
  read.push_back(sample<TypeParam>());
  ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.rewind(), &read));
  EXPECT_TRUE(read.empty());
}

// Elements are presence marker 1 and then the framed record: a hand-written element of
// exactly that shape is read like one of ours.
TEST(AVectorOfRecords, ReadsElementsWrittenAsMarkerAndFramedRecord) {
  RawParcel parcel;
  parcel.elements({
      [](RawParcel& p) { p.int32(1).framed([](RawParcel& f) { f.text("k0").text("v0"); }); },
      [](RawParcel& p) { p.int32(2).framed([](RawParcel& f) { f.text("k1").text("v1"); }); },
  });

  std::vector<StringKeyValue> read;
  ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.rewind(), &read));
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ("k0", read[0].key);
  EXPECT_EQ("v1", read[1].value) << "any non-zero marker means present";
}

TEST(ABannerStatus, TravelsAsItsNumberWhetherOrNotAnEnumeratorNamesIt) {
  // Besides two named values, the list takes both ends of the 32-bit range and a small negative
  // number, which have to pass through unchanged.
  const BannerStatus cases[] = {
      BannerStatus::NONE, BannerStatus::DISMISSED, static_cast<BannerStatus>(INT32_MAX),
      static_cast<BannerStatus>(INT32_MIN), static_cast<BannerStatus>(-5)};
  for (const BannerStatus written : cases) {
    SCOPED_TRACE(toString(written));
    RawParcel parcel;
    ASSERT_EQ(STATUS_OK, ndk::AParcel_writeData(parcel.get(), written));
    EXPECT_EQ(static_cast<int32_t>(written), int32At(parcel.get(), 0));

    // SHOWN is not among the values written, so a read that reports success without storing
    // anything is caught.
    BannerStatus read = BannerStatus::SHOWN;
    ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.rewind(), &read));
    EXPECT_EQ(written, read);
  }
}

}  // namespace
}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
