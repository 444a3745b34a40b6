// Records inside records and vectors: each nested record is framed on its own, so a peer
// of another revision can change one level without confusing the next.
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RawParcel.h"
#include "Samples.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

using cfgsvr_test::nextInt32;
using cfgsvr_test::RawParcel;

constexpr int32_t kAfter = 0x5a5a5a5a;

void noElements(RawParcel& p) { p.elements({}); }

TEST(AnAssetInfo, SkipsTheThirdIntegerOfANewerClientAndContinuesAfterIt) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) {
    p.text("one").text("two");
    p.int32(1).framed([](RawParcel& client) { client.int32(41).int32(42).int32(43); });
    p.int32(7);
    noElements(p);
    noElements(p);
    p.text("three");
  });

  AssetInfo read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(41, read.client.value1);
  EXPECT_EQ(42, read.client.value2);
  EXPECT_EQ(7, read.value1);
  EXPECT_EQ("three", read.text3);
}

// The client declares 10 bytes: its value2 starts inside and is read whole, and the
// record's own value1 starts at the client's declared end, two bytes into value2.
TEST(AnAssetInfo, ContinuesAtTheDeclaredEndOfAClientWhoseLastFieldRunsPastIt) {
  RawParcel parcel;
  parcel
      .framed([](RawParcel& p) {
        p.text("one").text("two");
        p.int32(1).sized(10, [](RawParcel& client) { client.int32(41).int32(42); });
        AParcel_setDataPosition(p.get(), p.position() - 2);
        p.int32(7);
        noElements(p);
        noElements(p);
        p.text("three");
      })
      .int32(kAfter);

  AssetInfo read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(41, read.client.value1);
  EXPECT_EQ(0x0007002a, read.client.value2);
  EXPECT_EQ(7, read.value1);
  EXPECT_EQ("three", read.text3);
  EXPECT_EQ(kAfter, nextInt32(parcel.get()));
}

TEST(AnAssetInfo, LeavesItsVectorsAndLastTextEmptyWhenAnOlderPeerEndsAfterValue1) {
  RawParcel parcel;
  parcel
      .framed([](RawParcel& p) {
        p.text("one").text("two").record(sample<ClientDescriptor>()).int32(7);
      })
      .int32(kAfter);

  AssetInfo read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ("two", read.text2);
  EXPECT_EQ(sample<ClientDescriptor>(), read.client);
  EXPECT_EQ(7, read.value1);
  EXPECT_TRUE(read.bufferDescriptors.empty());
  EXPECT_TRUE(read.bufferExtendInfos.empty());
  EXPECT_EQ("", read.text3);
  EXPECT_EQ(kAfter, nextInt32(parcel.get()));
}

TEST(AnAssetInfo, FailsWithTheStatusOfAClientWhoseSizeIsTooSmall) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) {
    p.text("one").text("two").int32(1).sized(3, [](RawParcel& c) { c.int32(41).int32(42); });
    p.int32(7);
  });

  AssetInfo read;
  read.value1 = -1;
  EXPECT_EQ(STATUS_BAD_VALUE, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ("two", read.text2);
  EXPECT_EQ(ClientDescriptor(), read.client);
  EXPECT_EQ(-1, read.value1);
}

TEST(AVxLivePhotoResult, SkipsTheSurplusOfALargerBufferInfoAndReadsTheIntegersAfterIt) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) {
    p.int32(1).framed([](RawParcel& info) {
      info.int32(1).int32(2).int32(3).int32(4).int32(5).int32(6).int64(7).int64(8);
      info.int64(-9).text("added by a newer peer");
    });
    p.int64(-1).int64(int64_t{1} << 40);
    p.int32(3).int32(4).int32(5).int32(6).int32(7);
  });

  VxLivePhotoResult read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(6, read.bufferInfo.value6);
  EXPECT_EQ(8, read.bufferInfo.value8);
  EXPECT_EQ(-1, read.value1);
  EXPECT_EQ(int64_t{1} << 40, read.value2);
  EXPECT_EQ(3, read.value3);
  EXPECT_EQ(7, read.value7);
}

TEST(AVxLivePhotoResult, LeavesTheLastFiveIntegersAtZeroWhenAnOlderPeerEndsAfterValue2) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) { p.record(sample<ImageBufferInfo>()).int64(-1).int64(-2); });

  VxLivePhotoResult read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(sample<ImageBufferInfo>(), read.bufferInfo);
  EXPECT_EQ(-2, read.value2);
  EXPECT_EQ(0, read.value3);
  EXPECT_EQ(0, read.value7);
}

// Without the handle the record ends after value3: no presence marker is looked for.
TEST(AnImageStream, ReadsAnOlderPeerThatHasNoHandle) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) { p.int32(1).int32(2).int64(3); }).int32(kAfter);

  ImageStream read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(3, read.value3);
  EXPECT_TRUE(read.handle.fds.empty());
  EXPECT_TRUE(read.handle.ints.empty());
  EXPECT_EQ(kAfter, nextInt32(parcel.get()));
}

TEST(AnImageBufferDescriptor, KeepsItsIntegersWhenTheSizeCoversOnlyTheHandle) {
  const auto handle = cfgsvr_test::handleOf(1, {9});
  RawParcel parcel;
  parcel.framed([&](RawParcel& p) { p.record(handle); });

  ImageBufferDescriptor read;
  read.value1 = 5;
  read.value2 = 6;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(handle, read.handle);
  EXPECT_EQ(5, read.value1);
  EXPECT_EQ(6, read.value2);
}

TEST(AVxPostProcResult, LeavesLaterFieldsAtTheirDefaultsWhenAnOlderPeerEndsAfterText1) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) {
    ASSERT_EQ(STATUS_OK, ndk::AParcel_writeData(p.get(), std::vector<ImageBufferDescriptor>()));
    p.int32Array({1, 2}).int32(3).text("four");
  });

  VxPostProcResult read;
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ((std::vector<int32_t>{1, 2}), read.valueList);
  EXPECT_EQ("four", read.text1);
  EXPECT_EQ(0, read.value2);
  EXPECT_EQ(0, read.value3);
  EXPECT_TRUE(read.bufferExtendInfos.empty());
  EXPECT_EQ("", read.text2);
}

TEST(AVxPostProcResult, KeepsTheFieldsAfterAnEmptyValueList) {
  VxPostProcResult written = sample<VxPostProcResult>();
  written.valueList.clear();
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, written.writeToParcel(parcel.get()));

  VxPostProcResult read;
  read.valueList = {5, 6};
  ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
  EXPECT_EQ(written, read);
}

TEST(AVectorOfImageStreams, StopsAtAThirdElementMarkedAbsentKeepingTheFirstTwo) {
  const ImageStream first = sample<ImageStream>(1);
  const ImageStream second = sample<ImageStream>(2);
  RawParcel parcel;
  parcel.elements({
      [&](RawParcel& p) { p.record(first); },
      [&](RawParcel& p) { p.record(second); },
      [](RawParcel& p) { p.int32(0); },
      [](RawParcel& p) { p.record(sample<ImageStream>(4)); },
  });

  std::vector<ImageStream> read;
  EXPECT_EQ(STATUS_UNEXPECTED_NULL, ndk::AParcel_readData(parcel.rewind(), &read));
  ASSERT_EQ(4u, read.size());
  EXPECT_EQ(first, read[0]);
  EXPECT_EQ(second, read[1]);
  EXPECT_EQ(ImageStream(), read[2]);
  EXPECT_EQ(ImageStream(), read[3]);
}

}  // namespace
}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
