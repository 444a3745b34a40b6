// The framing every record shares: the size field, the reader's early stop and skip, and
// the refusal of sizes no writer could have produced.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageStream.h>
#include <cfgsvr/RecordFraming.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "RawParcel.h"
#include "TestHandles.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

using cfgsvr_test::int32At;
using cfgsvr_test::nextInt32;
using cfgsvr_test::RawParcel;
using internal::readRecord;
using internal::writeRecord;

constexpr int32_t kAfter = 0x5a5a5a5a;  // a value placed after a record, read to find its end

// Three fields of different kinds, as a record's source would name them.
struct Fields {
  int32_t a = 0;
  std::string b;
  int64_t c = 0;

  binder_status_t write(AParcel* parcel) const { return writeRecord(parcel, a, b, c); }
  binder_status_t read(const AParcel* parcel) { return readRecord(parcel, &a, &b, &c); }
  bool operator==(const Fields& o) const { return a == o.a && b == o.b && c == o.c; }
};

const Fields kWritten{7, "seven", 70000000000};
const Fields kPrevious{-1, "previous", -2};

TEST(RecordFraming, DeclaresTheBytesFromTheRecordStartToItsEnd) {
  RawParcel parcel;
  parcel.int32(1).int32(2).int32(3);
  const int32_t start = parcel.position();
  ASSERT_EQ(STATUS_OK, kWritten.write(parcel.get()));
  const int32_t end = parcel.position();

  EXPECT_EQ(end - start, int32At(parcel.get(), start));
}

TEST(RecordFraming, ReadsBackWhatWasWrittenAndEndsAtTheRecordEnd) {
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, kWritten.write(parcel.get()));
  const int32_t end = parcel.position();
  parcel.int32(kAfter);

  Fields read;
  ASSERT_EQ(STATUS_OK, read.read(parcel.rewind()));
  EXPECT_EQ(kWritten, read);
  EXPECT_EQ(end, AParcel_getDataPosition(parcel.get()));
}

TEST(RecordFraming, ReadsNoFieldWhenTheSizeCoversOnlyItself) {
  RawParcel parcel;
  parcel.int32(1).int32(2).sized(4, [](RawParcel& p) { p.int32(9).text("not a field"); });

  AParcel_setDataPosition(parcel.get(), 8);
  Fields read = kPrevious;
  ASSERT_EQ(STATUS_OK, read.read(parcel.get()));
  EXPECT_EQ(kPrevious, read);
  EXPECT_EQ(12, AParcel_getDataPosition(parcel.get()));
}

struct SizeCase {
  int32_t size;
  const char* why;
};
constexpr SizeCase kTooSmall[] = {
    {3, "smaller than the size field itself"},
    {0, "empty"},
    {-1, "negative"},
    {INT32_MIN, "the most negative size"},
};

TEST(RecordFraming, RefusesSizesSmallerThanTheSizeField) {
  for (const SizeCase& c : kTooSmall) {
    SCOPED_TRACE(c.why);
    RawParcel parcel;
    parcel.sized(c.size, [](RawParcel& p) { p.int32(1).text("x").int64(2); });

    Fields read = kPrevious;
    EXPECT_EQ(STATUS_BAD_VALUE, read.read(parcel.rewind()));
    EXPECT_EQ(kPrevious, read);
    EXPECT_EQ(4, AParcel_getDataPosition(parcel.get()));
  }
}

// At record start 16 the declared end may be at most INT32_MAX.
TEST(RecordFraming, AcceptsARecordEndingAtTheLargestPositionAndRefusesOneByteMore) {
  struct EndCase {
    int32_t size;
    binder_status_t expected;
    const char* why;
  };
  const EndCase cases[] = {
      {INT32_MAX - 16, STATUS_OK, "start plus size is exactly INT32_MAX"},
      {INT32_MAX - 16 + 1, STATUS_BAD_VALUE, "start plus size overflows"},
      {INT32_MAX, STATUS_BAD_VALUE, "the largest size"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.why);
    RawParcel parcel;
    parcel.int32(0).int32(0).int32(0).int32(0);
    ASSERT_EQ(16, parcel.position());
    parcel.sized(c.size, [](RawParcel& p) { p.int32(1).int32(2); });

    AParcel_setDataPosition(parcel.get(), 16);
    int32_t a = -1;
    int32_t b = -1;
    EXPECT_EQ(c.expected, readRecord(parcel.get(), &a, &b));
    if (c.expected == STATUS_OK) {
      EXPECT_EQ(1, a);
      EXPECT_EQ(2, b);
      EXPECT_EQ(INT32_MAX, AParcel_getDataPosition(parcel.get()));
    } else {
      EXPECT_EQ(-1, a);
      EXPECT_EQ(-1, b);
      EXPECT_EQ(20, AParcel_getDataPosition(parcel.get()));
    }
  }
}

TEST(RecordFraming, StopsAtTheDeclaredEndOfARecordFromAnOlderPeer) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) { p.int32(7).text("seven"); }).int32(kAfter);

  Fields read = kPrevious;
  ASSERT_EQ(STATUS_OK, read.read(parcel.rewind()));
  EXPECT_EQ(7, read.a);
  EXPECT_EQ("seven", read.b);
  EXPECT_EQ(kPrevious.c, read.c) << "a field the record does not reach keeps its value";
  EXPECT_EQ(kAfter, nextInt32(parcel.get()));
}

TEST(RecordFraming, SkipsTheFieldsOfANewerPeerAndContinuesAfterTheRecord) {
  RawParcel parcel;
  parcel
      .framed([](RawParcel& p) {
        p.int32(7).text("seven").int64(70000000000);
        p.text("a field added later").int64(-5).int32Array({1, 2, 3});
      })
      .int32(kAfter);

  Fields read;
  ASSERT_EQ(STATUS_OK, read.read(parcel.rewind()));
  EXPECT_EQ(kWritten, read);
  EXPECT_EQ(kAfter, nextInt32(parcel.get()));
}

TEST(RecordFraming, ReadsRecordsWrittenBackToBack) {
  const Fields second{8, "", -8};
  RawParcel parcel;
  parcel.framed([](RawParcel& p) { p.int32(7).text("seven").int64(70000000000).int32(99); });
  ASSERT_EQ(STATUS_OK, second.write(parcel.get()));
  parcel.int32(kAfter);

  const AParcel* in = parcel.rewind();
  Fields first_read;
  Fields second_read;
  ASSERT_EQ(STATUS_OK, first_read.read(in));
  ASSERT_EQ(STATUS_OK, second_read.read(in));
  EXPECT_EQ(kWritten, first_read);
  EXPECT_EQ(second, second_read);
  EXPECT_EQ(kAfter, nextInt32(in));
}

// The size is tested only before each field: a field that starts inside the record is
// read whole even when it runs past the declared end, and the reader then goes back.
TEST(RecordFraming, ReadsAFieldThatRunsPastTheDeclaredSizeWholeAndMovesBack) {
  RawParcel parcel;
  // 12 bytes declared: the size, `a`, and the low half of the 64-bit `c`.
  parcel.sized(12, [](RawParcel& p) { p.int32(7).int64((int64_t{5} << 32) | 6); });

  int32_t a = 0;
  int64_t c = 0;
  ASSERT_EQ(STATUS_OK, readRecord(parcel.rewind(), &a, &c));
  EXPECT_EQ(7, a);
  EXPECT_EQ((int64_t{5} << 32) | 6, c);
  EXPECT_EQ(12, AParcel_getDataPosition(parcel.get()));
  EXPECT_EQ(5, nextInt32(parcel.get())) << "the high half is read again after the record";
}

TEST(RecordFraming, StopsAtAFailingFieldKeepingWhatWasReadBeforeIt) {
  RawParcel parcel;
  parcel.framed([](RawParcel& p) { p.int32(7).absentText().int64(70000000000); });

  Fields read = kPrevious;
  EXPECT_NE(STATUS_OK, read.read(parcel.rewind()));
  EXPECT_EQ(7, read.a);
  EXPECT_EQ(kPrevious.b, read.b);
  EXPECT_EQ(kPrevious.c, read.c);
}

TEST(RecordFraming, RefusesAParcelThatEndsBeforeTheSizeField) {
  RawParcel parcel;
  Fields read = kPrevious;
  EXPECT_NE(STATUS_OK, read.read(parcel.get()));
  EXPECT_EQ(kPrevious, read);
}

// A handle holding -1 is refused by its own writer, after the fields before it went out.
TEST(RecordFraming, LeavesTheSizeAtZeroWhenAFieldCannotBeWritten) {
  ImageStream stream;
  stream.value1 = 1;
  stream.value2 = 2;
  stream.value3 = 3;
  stream.handle.fds.emplace_back(-1);

  RawParcel parcel;
  parcel.int32(kAfter);
  EXPECT_NE(STATUS_OK, stream.writeToParcel(parcel.get()));
  EXPECT_EQ(0, int32At(parcel.get(), 4));
  EXPECT_EQ(1, int32At(parcel.get(), 8));
  EXPECT_EQ(2, int32At(parcel.get(), 12));
}

}  // namespace
}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
