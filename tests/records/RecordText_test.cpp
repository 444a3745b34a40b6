// The text form of records that logs and the command-line tool show.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BannerStatus.h>
#include <gtest/gtest.h>

#include <string>

#include "Samples.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

TEST(ARecordAsText, NamesEveryFieldAndShowsDescriptorsByNumber) {
  ImageStream stream;
  stream.value1 = 1;
  stream.value2 = -2;
  // 2 to the power of 40, or 1099511627776. Its low 32 bits are all zero, so a value cut to 32
  // bits would print as 0.
  stream.value3 = int64_t{1} << 40;
  stream.handle = cfgsvr_test::handleOf(1, {7});
  // The system picks the descriptor's number at run time, so the expected text is built from the
  // number this handle got.
  const std::string fd = std::to_string(stream.handle.fds[0].get());

  EXPECT_EQ(
      "ImageStream{value1: 1, value2: -2, value3: 1099511627776, handle: NativeHandle{fds: [" + fd +
          "], ints: [7]}}",
      stream.toString());
}

TEST(ARecordAsText, ShowsNestedRecordsVectorsAndQuotedTexts) {
  AssetInfo asset;
  asset.text1 = "a";
  asset.client.value1 = 3;
  // Adds one default element, which is why value1 to value4 appear as 0 and only value5, set next,
  // as -1.
  asset.bufferExtendInfos.resize(1);
  asset.bufferExtendInfos[0].value5 = -1;

  EXPECT_EQ(
      "AssetInfo{text1: \"a\", text2: \"\", client: ClientDescriptor{value1: 3, value2: 0}, "
      "value1: 0, bufferDescriptors: [], bufferExtendInfos: [ImageBufferExtendInfo{value1: 0, "
      "value2: 0, value3: 0, value4: 0, value5: -1}], text3: \"\"}",
      asset.toString());
}

TEST(ARecordAsText, ShowsIntegerListsInBrackets) {
  VxPostProcResult result;
  result.valueList = {1, -2, 3};
  EXPECT_NE(std::string::npos, result.toString().find("valueList: [1, -2, 3]"));
}

// A text from a peer could otherwise end a log line and forge the next one.
TEST(ARecordAsText, EscapesQuotesBackslashesAndControlBytes) {
  StringKeyValue pair;
  pair.key = "say \"hi\"\\";
  // Newline and tab have short escapes, while bytes 0x01 and 0x7f become \x and two hex digits.
  // The é, whose UTF-8 bytes all lie above 0x7f, must stay readable.
  pair.value = std::string("line\nnext\t\x01\x7f") + "é";
  EXPECT_EQ("StringKeyValue{key: \"say \\\"hi\\\"\\\\\", value: \"line\\nnext\\t\\x01\\x7fé\"}",
            pair.toString());
}

TEST(ABannerStatusAsText, IsTheEnumeratorNameOrTheNumber) {
  EXPECT_EQ("NONE", toString(BannerStatus::NONE));
  EXPECT_EQ("DISMISSED", toString(BannerStatus::DISMISSED));
  // Without an enumerator the text is the signed decimal number, here the largest 32-bit value and
  // then a negative one.
  EXPECT_EQ("2147483647", toString(static_cast<BannerStatus>(2147483647)));
  EXPECT_EQ("-5", toString(static_cast<BannerStatus>(-5)));
}

}  // namespace
}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
