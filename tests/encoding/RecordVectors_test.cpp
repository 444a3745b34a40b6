// Vectors of records: the allocator that resizes the caller's vector, and the element
// reader and writer that put a presence marker ahead of every element.
#include <Descriptors.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "TestRecords.h"

namespace {

using cfgsvr_test::Sample;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

using cfgsvr_test::isOpen;
using cfgsvr_test::newMemfd;

// Each call opens a memfd of its own, which the returned record owns. The value shows up in all
// parts: 7 gives the text "s7" and the handle ints {7}.
Sample sampleWithMemfd(int32_t value) {
  Sample s(value, "s" + std::to_string(value));
  s.handle.fds.emplace_back(newMemfd());
  s.handle.ints = {value};
  return s;
}

// Sample can be moved but not copied, and an initializer list only allows copying out of it. The
// list therefore holds the values, and each record is built here and moved into the vector.
std::vector<Sample> samples(std::initializer_list<int32_t> values) {
  std::vector<Sample> out;
  for (int32_t v : values) out.push_back(sampleWithMemfd(v));
  return out;
}

// Writes elements by hand, each behind the marker its row gives.
struct Marked {
  int32_t marker;
  Sample sample;
};
// The parcel calls this once for each index and hands back the data pointer untouched, so data has
// to be the address of a std::vector<Marked>. The marker goes first and the record's own fields
// after it, and the first failing status ends the element.
binder_status_t writeMarked(AParcel* parcel, const void* data, size_t index) {
  const Marked& m = (*static_cast<const std::vector<Marked>*>(data))[index];
  if (binder_status_t s = AParcel_writeInt32(parcel, m.marker); s != STATUS_OK) return s;
  return m.sample.writeToParcel(parcel);
}
// ASSERT_EQ needs a function returning void, and on failure it leaves just this helper: the
// calling test goes on.
void writeMarkedVector(AParcel* parcel, const std::vector<Marked>& elements) {
  ASSERT_EQ(AParcel_writeParcelableArray(parcel, &elements, static_cast<int32_t>(elements.size()),
                                         writeMarked),
            STATUS_OK);
}

class AVectorOfRecords : public ::testing::Test {
 protected:
  ndk::ScopedAParcel parcel_{AParcel_create()};
  // Needed between writing and reading, because the parcel has a single position for both.
  void rewind() { AParcel_setDataPosition(parcel_.get(), 0); }
};

TEST_F(AVectorOfRecords, ReadsBackWhatWasWritten) {
  const std::vector<Sample> written = samples({1, 2, 3});
  ASSERT_EQ(ndk::AParcel_writeData(parcel_.get(), written), STATUS_OK);
  rewind();
  std::vector<Sample> read;
  ASSERT_EQ(ndk::AParcel_readData(parcel_.get(), &read), STATUS_OK);
  EXPECT_EQ(read, written);
  // Equal position and size show that the reader consumed all that the writer produced, markers
  // included.
  EXPECT_EQ(AParcel_getDataPosition(parcel_.get()), AParcel_getDataSize(parcel_.get()));
}

TEST_F(AVectorOfRecords, WritesEachElementInOrderBehindMarkerOne) {
  std::vector<int32_t> written;
  // Sample::written is static, so it notes the writes of all instances. Building and moving the
  // records adds nothing to it; only writeToParcel does.
  Sample::written = &written;
  ASSERT_EQ(ndk::AParcel_writeData(parcel_.get(), samples({10, 11, 12})), STATUS_OK);
  Sample::written = nullptr;
  EXPECT_THAT(written, ElementsAre(10, 11, 12));

  // Read it back with an element reader that looks at each marker itself.
  using Seen = std::vector<std::pair<int32_t, int32_t>>;  // marker, value
  // The parcel passes one data pointer to both the allocator and the element reader, so the
  // records and the markers seen travel together in one object.
  struct Target {
    std::vector<Sample> elements;
    Seen seen;
  } target;
  // Runs once, before the first element is read. It has to size the vector, because readElement
  // indexes into it; a negative length, which stands for an absent array, is refused.
  auto allocate = [](void* data, int32_t length) {
    if (length < 0) return false;
    static_cast<Target*>(data)->elements.resize(static_cast<size_t>(length));
    return true;
  };
  // The marker is read here first since readFromParcel expects the position to be at the record's
  // own fields.
  auto readElement = [](const AParcel* parcel, void* data, size_t index) {
    Target& t = *static_cast<Target*>(data);
    int32_t marker = 0;
    if (binder_status_t s = AParcel_readInt32(parcel, &marker); s != STATUS_OK) return s;
    binder_status_t s = t.elements[index].readFromParcel(parcel);
    t.seen.emplace_back(marker, t.elements[index].value);
    return s;
  };
  rewind();
  ASSERT_EQ(AParcel_readParcelableArray(parcel_.get(), &target, allocate, readElement), STATUS_OK);
  EXPECT_THAT(target.seen, ElementsAre(Pair(1, 10), Pair(1, 11), Pair(1, 12)));
}

TEST_F(AVectorOfRecords, ShrinksOnReadDestroyingTheSurplusFromTheBackWithItsDescriptors) {
  ASSERT_EQ(ndk::AParcel_writeData(parcel_.get(), samples({7})), STATUS_OK);
  rewind();

  // Four records are read over by a parcel holding one: the first is reused and the other three
  // are surplus.
  std::vector<Sample> read = samples({1, 2, 3, 4});
  std::vector<int> surplusFds;
  // The numbers are noted now, since the records that own them are gone after the read. Index 0 is
  // left out because that element survives the resize.
  for (size_t i = 1; i < read.size(); ++i) surplusFds.push_back(read[i].handle.fds[0].get());

  std::vector<int32_t> destroyed;
  // Set only after samples() has finished: a moved-from Sample keeps its value, so the temporaries
  // destroyed while the vector was built would otherwise be noted too.
  Sample::destroyed = &destroyed;
  // The status is kept and asserted after the pointer is cleared, so that a failing assertion
  // cannot return while Sample::destroyed still points at this test's local vector.
  const binder_status_t status = ndk::AParcel_readData(parcel_.get(), &read);
  Sample::destroyed = nullptr;

  ASSERT_EQ(status, STATUS_OK);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].value, 7);
  // Values 2, 3 and 4 sit at indexes 1 to 3, so destruction from the back notes 4 first. Value 7
  // is missing because the remaining record is overwritten, not destroyed.
  EXPECT_THAT(destroyed, ElementsAre(4, 3, 2));
  for (int fd : surplusFds) EXPECT_FALSE(isOpen(fd)) << fd;
}

TEST_F(AVectorOfRecords, GrowsOnReadAndReadsOverTheElementsItAlreadyHad) {
  const std::vector<Sample> written = samples({1, 2, 3});
  ASSERT_EQ(ndk::AParcel_writeData(parcel_.get(), written), STATUS_OK);
  rewind();
  std::vector<Sample> read = samples({9});
  // Taken before the read, which puts another descriptor in this handle. Element 0 exists already
  // and is read over, while elements 1 and 2 are created by the resize.
  const int replaced = read[0].handle.fds[0].get();
  ASSERT_EQ(ndk::AParcel_readData(parcel_.get(), &read), STATUS_OK);
  EXPECT_EQ(read, written);
  EXPECT_FALSE(isOpen(replaced)) << "the handle read over closed its old descriptor";
}

TEST_F(AVectorOfRecords, ReadsACountOfZeroAsEmpty) {
  ASSERT_EQ(ndk::AParcel_writeData(parcel_.get(), std::vector<Sample>()), STATUS_OK);
  rewind();
  // Starts with two records, so an empty result shows that the read removed them rather than did
  // nothing.
  std::vector<Sample> read = samples({1, 2});
  ASSERT_EQ(ndk::AParcel_readData(parcel_.get(), &read), STATUS_OK);
  EXPECT_TRUE(read.empty());
}

TEST_F(AVectorOfRecords, RefusesAnAbsentVectorAndKeepsThePreviousContents) {
  // A null array with length -1 is how an absent array is written. It has no elements, so
  // writeMarked is passed but not called.
  ASSERT_EQ(AParcel_writeParcelableArray(parcel_.get(), nullptr, -1, writeMarked), STATUS_OK);
  rewind();
  std::vector<Sample> read = samples({1, 2});
  EXPECT_EQ(ndk::AParcel_readData(parcel_.get(), &read), STATUS_UNEXPECTED_NULL);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].value, 2);
}

TEST_F(AVectorOfRecords, ReadsAnyNonZeroElementMarkerAsPresent) {
  // Writers put 1 ahead of an element, so 2 and -7 show that the reader compares with zero, and
  // neither with one nor by sign.
  std::vector<Marked> elements;
  elements.push_back({2, Sample(20)});
  elements.push_back({-7, Sample(21)});
  writeMarkedVector(parcel_.get(), elements);
  rewind();
  std::vector<Sample> read;
  ASSERT_EQ(ndk::AParcel_readData(parcel_.get(), &read), STATUS_OK);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].value, 20);
  EXPECT_EQ(read[1].value, 21);
}

TEST_F(AVectorOfRecords, StopsAtAnAbsentElementKeepingTheSizeTheAllocatorGave) {
  std::vector<Marked> elements;
  elements.push_back({1, Sample(30)});
  // The body is written in spite of marker 0, so the elements stay evenly framed in the parcel.
  // The reader stops at the marker and reads neither this body nor the third element.
  elements.push_back({0, Sample(31)});
  elements.push_back({1, Sample(32)});
  writeMarkedVector(parcel_.get(), elements);
  rewind();
  std::vector<Sample> read;
  EXPECT_EQ(ndk::AParcel_readData(parcel_.get(), &read), STATUS_UNEXPECTED_NULL);
  // The allocator sizes the vector for the whole count before any element is read, so after a
  // failure the size does not tell how many were read: here it is 3 with just one record filled.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].value, 30) << "read before the failure";
  EXPECT_EQ(read[1], Sample()) << "the absent element is not touched";
  EXPECT_EQ(read[2], Sample()) << "later elements stay default";
}

TEST(AVectorOfRecordsDeathTest, EndsTheProcessForAnElementIndexOutsideTheVector) {
  // In this style the child process runs the test binary afresh instead of continuing from a bare
  // fork, which does not depend on what other threads were doing at that moment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Valid indexes are 0 to 2, so 3 is the first one outside. Writer and reader are checked
  // separately, as each has to test the index itself before touching the vector.
  std::vector<Sample> vec(3);
  ndk::ScopedAParcel parcel(AParcel_create());
  EXPECT_DEATH(ndk::AParcel_writeStdVectorParcelableElement<Sample>(parcel.get(), &vec, 3),
               HasSubstr("index out of range"));
  EXPECT_DEATH(ndk::AParcel_readStdVectorParcelableElement<Sample>(parcel.get(), &vec, 3),
               HasSubstr("index out of range"));
}

}  // namespace
