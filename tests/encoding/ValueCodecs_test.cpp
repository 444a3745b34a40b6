// The codecs of single values: integers, enumerations, text, integer vectors, records
// and native handles, with the presence marker and the refusals of absent values.
#include <Descriptors.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "TestRecords.h"

namespace {

using aidl::android::hardware::common::NativeHandle;
using cfgsvr_test::Sample;

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Writes value, reads it back from the start into *read, and checks the reader consumed
// exactly what the writer produced.
template <typename T>
void roundTrip(const T& value, T* read) {
  // A failing ASSERT here leaves only this helper, and the caller's comparison still runs. The
  // integer and text tests therefore preload *read with something other than the expected value,
  // so that a read that did nothing shows up there as well.
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), value), STATUS_OK);
  ASSERT_EQ(AParcel_setDataPosition(parcel.get(), 0), STATUS_OK);
  ASSERT_EQ(ndk::AParcel_readData(parcel.get(), read), STATUS_OK);
  EXPECT_EQ(AParcel_getDataPosition(parcel.get()), AParcel_getDataSize(parcel.get()));
}

// The handle owns the new memfd and closes it when destroyed. Its descriptors cannot be copied, so
// it is handed over by move.
NativeHandle handleWithMemfd(std::vector<int32_t> ints) {
  NativeHandle h;
  h.fds.emplace_back(cfgsvr_test::newMemfd());
  h.ints = std::move(ints);
  return h;
}

TEST(TheIntegerCodecs, CarryEveryValueUnchanged) {
  for (int32_t v : {0, 1, -1, kInt32Min, kInt32Max}) {
    // 12345 is not among the values tried, so a reader that left the variable alone would fail the
    // comparison.
    int32_t read = 12345;
    roundTrip(v, &read);
    EXPECT_EQ(read, v);
  }
  // The braces give all entries the one type an initializer list needs. 1 << 40 is there because
  // its low 32 bits are all zero: a codec that cut the value to 32 bits would read back 0.
  for (int64_t v : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max(), int64_t{1} << 40}) {
    int64_t read = 12345;
    roundTrip(v, &read);
    EXPECT_EQ(read, v);
  }
}

// An open enumeration like the package's status enumeration.
enum class Status : int32_t { kIdle = 0, kShown = 1 };

TEST(TheEnumerationCodec, CarriesValuesNoEnumeratorNamesUnchanged) {
  // 7 and -5 have no enumerator, nor have the two limits. The casts are well defined all the same,
  // because the enumeration fixes int32_t as its underlying type.
  for (int32_t raw : {0, 1, 7, -5, kInt32Min, kInt32Max}) {
    SCOPED_TRACE(raw);
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), static_cast<Status>(raw)), STATUS_OK);
    AParcel_setDataPosition(parcel.get(), 0);
    int32_t onTheWire = 0;
    ASSERT_EQ(AParcel_readInt32(parcel.get(), &onTheWire), STATUS_OK);
    EXPECT_EQ(onTheWire, raw) << "the numeric value as a 32-bit integer";

    // The same bytes are read a second time, now by the enumeration's own reader, so the writer
    // and the reader are each checked against the plain integer.
    AParcel_setDataPosition(parcel.get(), 0);
    Status read = Status::kIdle;
    ASSERT_EQ(ndk::AParcel_readData(parcel.get(), &read), STATUS_OK);
    EXPECT_EQ(static_cast<int32_t>(read), raw);
  }
}

TEST(TheTextCodec, CarriesTextUnchanged) {
  // The second text has characters of two and three bytes in UTF-8. Its literal is split after
  // \x9F because a hex escape takes all hex digits that follow, and the e of "en" is one.
  const std::string cases[] = {"camera",
                               "Kamera \xE2\x80\x93 Au\xC3\x9F"
                               "en",
                               std::string(1000, 'x')};
  for (const std::string& text : cases) {
    std::string read = "previous contents";
    roundTrip(text, &read);
    EXPECT_EQ(read, text);
  }
}

TEST(TheTextCodec, WritesAnEmptyStringAsEmptyTextNotAsAbsent) {
  // Preloaded, so the test passes only if reading empty text clears the string. Absent text
  // behaves differently: it is refused and the string is kept.
  std::string read = "previous contents";
  roundTrip(std::string(), &read);
  EXPECT_EQ(read, "");
}

TEST(TheTextCodec, RefusesAbsentTextAndKeepsThePreviousString) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // A null pointer with length -1 writes the absent marker, which a std::string cannot express;
  // hence the direct parcel call instead of the codec.
  ASSERT_EQ(AParcel_writeString(parcel.get(), nullptr, -1), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  std::string read = "previous contents";
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &read), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(read, "previous contents");
}

TEST(TheIntegerVectorCodec, CarriesVectorsUnchangedAndReplacesWhatWasThere) {
  const std::vector<int32_t> cases[] = {{}, {42}, {1, -1, kInt32Min, kInt32Max}};
  for (const std::vector<int32_t>& vec : cases) {
    // Six elements are more than any case holds (0, 1 and 4), so a reader that overwrote without
    // shrinking would leave sevens at the end.
    std::vector<int32_t> read = {7, 7, 7, 7, 7, 7};
    roundTrip(vec, &read);
    EXPECT_EQ(read, vec);
  }
}

TEST(TheIntegerVectorCodec, RefusesAnAbsentVectorAndKeepsThePreviousContents) {
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(AParcel_writeInt32Array(parcel.get(), nullptr, -1), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  std::vector<int32_t> read = {1, 2};
  EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &read), STATUS_UNEXPECTED_NULL);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(read, (std::vector<int32_t>{1, 2}));
}

TEST(TheRecordCodec, CarriesARecordWithItsHandle) {
  Sample written(5, "five");
  written.handle = handleWithMemfd({1, 2});
  Sample read;
  // The comparison covers the number, the text and the handle, so a field dropped or read out of
  // order would show.
  roundTrip(written, &read);
  EXPECT_EQ(read, written);
}

TEST(TheNativeHandleCodec, CarriesAHandle) {
  const NativeHandle written = handleWithMemfd({3});
  NativeHandle read;
  roundTrip(written, &read);
  EXPECT_EQ(read, written);
}

// The presence marker ahead of a record or a handle, written by hand.
struct MarkerCase {
  int32_t marker;
  binder_status_t expected;
  const char* why;
};
// One table serves both the record and the handle test, so each row has to hold for both codecs.
constexpr MarkerCase kMarkers[] = {
    {1, STATUS_OK, "what writers write"},
    {2, STATUS_OK, "any non-zero value is present"},
    {-1, STATUS_OK, "negative is non-zero too"},
    {kInt32Min, STATUS_OK, "so is the smallest value"},
    {0, STATUS_UNEXPECTED_NULL, "zero marks an absent value"},
};

TEST(TheRecordCodec, ReadsAnyNonZeroMarkerAsPresentAndRefusesZero) {
  for (const MarkerCase& c : kMarkers) {
    SCOPED_TRACE(c.why);
    ndk::ScopedAParcel parcel(AParcel_create());
    // The marker and the body are written apart, since writeToParcel writes the fields without a
    // marker. With marker 1 this is the layout the codec itself produces.
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), c.marker), STATUS_OK);
    ASSERT_EQ(Sample(8, "eight").writeToParcel(parcel.get()), STATUS_OK);
    AParcel_setDataPosition(parcel.get(), 0);

    Sample read(1, "untouched");
    EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &read), c.expected);
    if (c.expected == STATUS_OK) {
      EXPECT_EQ(read, Sample(8, "eight"));
    } else {
      EXPECT_EQ(read, Sample(1, "untouched"));
      // The marker is one 32-bit integer, so position 4 is just behind it: the body that follows
      // was written but not read.
      EXPECT_EQ(AParcel_getDataPosition(parcel.get()), 4) << "nothing read past the marker";
    }
  }
}

TEST(TheNativeHandleCodec, ReadsAnyNonZeroMarkerAsPresentAndRefusesZero) {
  for (const MarkerCase& c : kMarkers) {
    SCOPED_TRACE(c.why);
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), c.marker), STATUS_OK);
    // The handle written is empty while the one read into holds {9}. A marker taken as present
    // thus turns {9} into {}, and marker 0 leaves {9} in place.
    ASSERT_EQ(NativeHandle().writeToParcel(parcel.get()), STATUS_OK);
    AParcel_setDataPosition(parcel.get(), 0);

    NativeHandle read;
    read.ints = {9};
    EXPECT_EQ(ndk::AParcel_readData(parcel.get(), &read), c.expected);
    EXPECT_EQ(read.ints,
              c.expected == STATUS_OK ? std::vector<int32_t>{} : std::vector<int32_t>{9});
  }
}

TEST(TheRecordCodec, WritesMarkerOneAheadOfTheRecord) {
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), Sample(3)), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  int32_t marker = 0;
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &marker), STATUS_OK);
  EXPECT_EQ(marker, 1);
  // Reading the marker by hand has moved the position to the first field, which is where
  // readFromParcel has to start; there is no rewind in between for that reason.
  Sample read;
  ASSERT_EQ(read.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(read.value, 3);
}

TEST(TheCodecs, ReturnTheFailingParcelStatusUnchanged) {
  // With no data at all, even the marker of a record cannot be read. The status is then the
  // parcel's own, not the one for an absent value, and the target keeps its contents.
  ndk::ScopedAParcel empty(AParcel_create());
  int32_t i = 5;
  EXPECT_EQ(ndk::AParcel_readData(empty.get(), &i), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(i, 5);
  Sample record(6, "six");
  EXPECT_EQ(ndk::AParcel_readData(empty.get(), &record), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(record, Sample(6, "six"));
}

TEST(TheCodecs, RefuseSizesThatDoNotFitTheWire) {
  // A size beyond int32 would go out truncated; the writers test it first.
  EXPECT_TRUE(ndk::internal::sizeFits(static_cast<size_t>(kInt32Max)));
  // The cast comes before the addition because kInt32Max + 1 would overflow as an int. The result,
  // 2147483648, is the smallest size that has no int32 value.
  EXPECT_FALSE(ndk::internal::sizeFits(static_cast<size_t>(kInt32Max) + 1));
}

}  // namespace
