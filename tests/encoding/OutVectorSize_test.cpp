// The size of an out vector, sent by the proxy ahead of the call and turned by the stub
// into a fresh vector of default records, bounded before anything is allocated.
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "TestRecords.h"

namespace {

using cfgsvr_test::Sample;

// A record of two integers, so that a million of them stay small.
struct Tag {
  // New Tags start at zero, so a record the resize made afresh can be told from one a test filled
  // in beforehand.
  int32_t value = 0;
  int32_t spare = 0;
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl::vendor::tarvic::hardware::camera::cfgsvr::internal::writeRecord(parcel, value,
                                                                                 spare);
  }
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl::vendor::tarvic::hardware::camera::cfgsvr::internal::readRecord(parcel, &value,
                                                                                &spare);
  }
};

TEST(AnOutVectorSize, IsSentAsTheCallersElementCount) {
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeVectorSize(parcel.get(), std::vector<Sample>(3)), STATUS_OK);
  // Reads and writes share one position, which the write left at the end; without the rewind the
  // read would find no data.
  AParcel_setDataPosition(parcel.get(), 0);
  int32_t size = 0;
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &size), STATUS_OK);
  EXPECT_EQ(size, 3);
}

struct SizeCase {
  int32_t size;
  binder_status_t expected;
  const char* why;
};
// The first two rows are accepted, and the two kinds of refusal have statuses of their own: a
// count above the bound is out of memory, a negative count is a null vector.
constexpr SizeCase kSizes[] = {
    {0, STATUS_OK, "an empty out vector"},
    {ndk::kMaxOutVectorSize, STATUS_OK, "the largest accepted"},
    {ndk::kMaxOutVectorSize + 1, STATUS_NO_MEMORY, "one more than the largest"},
    {std::numeric_limits<int32_t>::max(), STATUS_NO_MEMORY, "the largest count"},
    {-1, STATUS_UNEXPECTED_NULL, "a null vector"},
    {std::numeric_limits<int32_t>::min(), STATUS_UNEXPECTED_NULL, "the smallest count"},
};

TEST(AnOutVectorSize, GivesTheStubAFreshVectorOfDefaultRecordsWithinTheBound) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.why);
    ndk::ScopedAParcel parcel(AParcel_create());
    ASSERT_EQ(AParcel_writeInt32(parcel.get(), c.size), STATUS_OK);
    AParcel_setDataPosition(parcel.get(), 0);

    // One record of value 5 makes both outcomes visible. With size 0 it has to vanish, with the
    // largest size it has to give way to a default record whose value is 0, and with a refused
    // size such as -1 it has to be there still.
    std::vector<Tag> out = {Tag{5}};
    ASSERT_EQ(ndk::AParcel_resizeVector(parcel.get(), &out), c.expected);
    if (c.expected == STATUS_OK) {
      ASSERT_EQ(out.size(), static_cast<size_t>(c.size));
      // front() and back() are undefined on an empty vector, which the row of size 0 yields.
      if (!out.empty()) {
        EXPECT_EQ(out.front().value, 0);
        EXPECT_EQ(out.back().value, 0);
      }
    } else {
      ASSERT_EQ(out.size(), 1u) << "a refused size leaves the vector alone";
      EXPECT_EQ(out[0].value, 5);
    }
  }
}

TEST(AnOutVectorSize, FailsWithTheParcelsStatusWhenNoSizeIsThere) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // Nothing was written, so reading the size itself fails, and that status has to come through
  // rather than the one for a null vector.
  std::vector<Sample> out;
  EXPECT_EQ(ndk::AParcel_resizeVector(parcel.get(), &out), STATUS_NOT_ENOUGH_DATA);
}

}  // namespace
