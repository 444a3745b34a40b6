// Parcels: values, positions, bounds, allocator contracts and the read budget.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeTestSupport.h"

namespace binder_test {
namespace {

// These tests drive the parcel's C API with plain values and check status, position and size after
// each step. Readers that need room call back into the allocators below, which record the request
// in a Sink, so a test can tell whether a refusal came before or after the allocator ran.
// Malformed input is built as raw words with parcelOfWords, whose parcels are ready to be read
// from position 0. Parcels filled by the write calls need their position set back first. Later
// tests reread the same bytes until the read budget stops them, and the last one counts live
// parcels across threads.
class AParcelTest : public RuntimeTest {};

// Allocators that count their calls, accept or refuse, and keep what they were given.
struct Sink {
  // False makes the allocators refuse, after they have recorded the call.
  bool accept = true;
  // Counts refused calls as well, so 0 means that the reader failed before asking for room.
  int calls = 0;
  // The length as the reader passed it: -1 for a null value, and for text one more than its bytes.
  int32_t lastLength = 0;
  std::string text;
  std::vector<int32_t> ints;
};

// The length counts the terminator, so the string is made one shorter: for 4, text holds 3
// characters and the string's own terminator is the fourth byte. A null value comes as -1 and
// leaves text and buffer as they were.
bool stringAllocator(void* data, int32_t length, char** buffer) {
  Sink* sink = static_cast<Sink*>(data);
  ++sink->calls;
  sink->lastLength = length;
  if (!sink->accept) return false;
  if (length > 0) {
    // The filler differs from the texts used here, so characters that the reader failed to copy
    // would show.
    sink->text.assign(static_cast<size_t>(length) - 1, '?');
    *buffer = &sink->text[0];
  }
  return true;
}

// Here the length is a number of elements, not bytes. For 0 and -1 no buffer is handed out and the
// answer depends on accept alone.
bool int32Allocator(void* data, int32_t length, int32_t** buffer) {
  Sink* sink = static_cast<Sink*>(data);
  ++sink->calls;
  sink->lastLength = length;
  if (!sink->accept) return false;
  if (length > 0) {
    sink->ints.assign(static_cast<size_t>(length), 0);
    *buffer = sink->ints.data();
  }
  return true;
}

// Makes no room: readElement appends each element to the same Sink, so recording the count is
// enough.
bool arrayAllocator(void* data, int32_t length) {
  Sink* sink = static_cast<Sink*>(data);
  ++sink->calls;
  sink->lastLength = length;
  return sink->accept;
}

// Ignores the index and appends, so the order of ints is the order in which the reader asked. A
// failed read appends 0 and passes its status on.
binder_status_t readElement(const AParcel* parcel, void* data, size_t) {
  int32_t value = 0;
  binder_status_t s = AParcel_readInt32(parcel, &value);
  static_cast<Sink*>(data)->ints.push_back(value);
  return s;
}

// The readers that take a length or a count and ask an allocator for room.
enum Reader { kString, kInt32Array, kParcelableArray };

// Lets one table of cases cover three readers, with the matching callbacks and one Sink as their
// data. The return after the switch is reached only by a value outside the enum.
binder_status_t readWith(Reader reader, const AParcel* parcel, Sink* sink) {
  switch (reader) {
    case kString:
      return AParcel_readString(parcel, sink, stringAllocator);
    case kInt32Array:
      return AParcel_readInt32Array(parcel, sink, int32Allocator);
    case kParcelableArray:
      return AParcel_readParcelableArray(parcel, sink, arrayAllocator, readElement);
  }
  return STATUS_OK;
}

// Takes the data pointer as the caller's plain int32_t array and writes 4 bytes for each element,
// which the size sums rely on.
binder_status_t writeElement(AParcel* parcel, const void* data, size_t index) {
  return AParcel_writeInt32(parcel, static_cast<const int32_t*>(data)[index]);
}

TEST_F(AParcelTest, ReadsBackEveryValueKindInOrder) {
  Parcel p = newParcel();
  // The explicit 12 keeps the zero byte and what follows it; built from the literal alone, the
  // string would end after "binary".
  const std::string text("binary\0safe\xff", 12);
  const int32_t ints[] = {1, -2, INT32_MIN};
  ASSERT_EQ(AParcel_writeInt32(p.get(), -5), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt64(p.get(), INT64_MIN + 3), STATUS_OK);
  ASSERT_EQ(AParcel_writeString(p.get(), text.data(), static_cast<int32_t>(text.size())),
            STATUS_OK);
  // Even empty text takes 8 bytes: the length word and a terminator padded to a whole word.
  ASSERT_EQ(AParcel_writeString(p.get(), "", 0), STATUS_OK);
  // Both arrays take 16 bytes, a count word and three elements of 4, which brings the sum below to
  // 72.
  ASSERT_EQ(AParcel_writeInt32Array(p.get(), ints, 3), STATUS_OK);
  ASSERT_EQ(AParcel_writeParcelableArray(p.get(), ints, 3, writeElement), STATUS_OK);
  // Everything is whole 32-bit words: the string of 12 bytes takes 4 + 16.
  EXPECT_EQ(AParcel_getDataSize(p.get()), 4 + 8 + 20 + 8 + 16 + 16);

  AParcel_setDataPosition(p.get(), 0);
  int32_t i32 = 0;
  int64_t i64 = 0;
  Sink s1, s2, s3, s4;
  EXPECT_EQ(AParcel_readInt32(p.get(), &i32), STATUS_OK);
  EXPECT_EQ(AParcel_readInt64(p.get(), &i64), STATUS_OK);
  EXPECT_EQ(AParcel_readString(p.get(), &s1, stringAllocator), STATUS_OK);
  EXPECT_EQ(AParcel_readString(p.get(), &s2, stringAllocator), STATUS_OK);
  EXPECT_EQ(AParcel_readInt32Array(p.get(), &s3, int32Allocator), STATUS_OK);
  EXPECT_EQ(AParcel_readParcelableArray(p.get(), &s4, arrayAllocator, readElement), STATUS_OK);
  EXPECT_EQ(i32, -5);
  EXPECT_EQ(i64, INT64_MIN + 3);
  EXPECT_EQ(s1.text, text);
  EXPECT_EQ(s1.lastLength, 13) << "the allocator is asked for the terminator too";
  EXPECT_EQ(s2.text, "");
  EXPECT_EQ(s3.ints, (std::vector<int32_t>{1, -2, INT32_MIN}));
  EXPECT_EQ(s4.lastLength, 3);
  EXPECT_EQ(s4.ints, (std::vector<int32_t>{1, -2, INT32_MIN}));
  // Ending exactly at the size shows that the readers skipped the padding and left nothing over.
  EXPECT_EQ(AParcel_getDataPosition(p.get()), AParcel_getDataSize(p.get()));
}

// The two words lie in memory as the bytes 01 to 08. Reading from 1 takes 02 03 04 05, which is
// 0x05040302 in little-endian order, and moves to 5, where only 3 bytes are left for the next
// read.
TEST_F(AParcelTest, WritesLittleEndianWordsThatReadAtAnyOffset) {
  Parcel p = parcelOfWords({0x04030201, 0x08070605});
  // A record of an odd declared size leaves the position unaligned; reads still work.
  ASSERT_EQ(AParcel_setDataPosition(p.get(), 1), STATUS_OK);
  int32_t value = 0;
  EXPECT_EQ(AParcel_readInt32(p.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 0x05040302);
  EXPECT_EQ(AParcel_readInt32(p.get(), &value), STATUS_NOT_ENOUGH_DATA);
  EXPECT_EQ(AParcel_getDataPosition(p.get()), 5) << "a failed read does not move";
}

// Arrays move as one block of bytes: those bytes must still be the little-endian words
// that single integers are, and the block must land and read back at an odd position.
TEST_F(AParcelTest, WritesArraysAsTheWordsOfSingleIntegersAtAnyOffset) {
  const int32_t values[] = {0x04030201, -2, INT32_MIN};
  Parcel p = newParcel();
  ASSERT_EQ(AParcel_writeInt32Array(p.get(), values, 3), STATUS_OK);
  AParcel_setDataPosition(p.get(), 0);
  // One word for the count and three for the values.
  std::vector<int32_t> words(4);
  for (int32_t& w : words) ASSERT_EQ(AParcel_readInt32(p.get(), &w), STATUS_OK);
  EXPECT_EQ(words, (std::vector<int32_t>{3, 0x04030201, -2, INT32_MIN}));

  ASSERT_EQ(AParcel_setDataPosition(p.get(), 1), STATUS_OK);
  // Written over the first array but shifted by one byte, so the block covers bytes 1 to 17 and
  // ends past the old size of 16.
  ASSERT_EQ(AParcel_writeInt32Array(p.get(), values, 3), STATUS_OK);
  ASSERT_EQ(AParcel_setDataPosition(p.get(), 1), STATUS_OK);
  Sink sink;
  EXPECT_EQ(AParcel_readInt32Array(p.get(), &sink, int32Allocator), STATUS_OK);
  EXPECT_EQ(sink.ints, (std::vector<int32_t>{0x04030201, -2, INT32_MIN}));
  // 1 + 4 for the count + 12 for the values.
  EXPECT_EQ(AParcel_getDataPosition(p.get()), 17);
}

TEST_F(AParcelTest, OverwritesAtThePositionAndExtendsOnlyPastTheEnd) {
  Parcel p = parcelOfWords({1, 2, 3});
  AParcel_setDataPosition(p.get(), 4);
  // Bytes 4 to 8 already exist, so the size stays at 12.
  ASSERT_EQ(AParcel_writeInt32(p.get(), 20), STATUS_OK);
  EXPECT_EQ(AParcel_getDataSize(p.get()), 12);
  // Eight bytes past the end: the write fills 20 to 24, and bytes 12 to 20 become the two zero
  // words expected below.
  AParcel_setDataPosition(p.get(), 20);
  ASSERT_EQ(AParcel_writeInt32(p.get(), 6), STATUS_OK);
  EXPECT_EQ(AParcel_getDataSize(p.get()), 24);
  AParcel_setDataPosition(p.get(), 0);
  std::vector<int32_t> words(6);
  for (int32_t& w : words) ASSERT_EQ(AParcel_readInt32(p.get(), &w), STATUS_OK);
  EXPECT_EQ(words, (std::vector<int32_t>{1, 20, 3, 0, 0, 6})) << "a gap reads as zeros";
}

// A parcel starts in a little room of its own and moves to a buffer when it outgrows it:
// every byte written before the move reads back after it, whether the words came one by
// one, as one array, or appended from another parcel, and a gap past the end still reads
// as zeros.
TEST_F(AParcelTest, KeepsEveryByteAsItGrowsPastItsFirstRoom) {
  // The sizes pass 64 words one at a time and then go far beyond, to catch a byte lost at the edge
  // of a move as well as in a large one.
  for (const int32_t words : {63, 64, 65, 130, 4096}) {
    SCOPED_TRACE(words);
    std::vector<int32_t> expected(static_cast<size_t>(words));
    // Gives 1, 8, 15 and so on: no value repeats and none is zero, so a shifted, lost or zeroed
    // word shows up.
    for (int32_t i = 0; i < words; ++i) expected[static_cast<size_t>(i)] = i * 7 + 1;

    Parcel oneByOne(AParcel_create());
    for (int32_t w : expected) ASSERT_EQ(AParcel_writeInt32(oneByOne.get(), w), STATUS_OK);
    Parcel asArray(AParcel_create());
    ASSERT_EQ(AParcel_writeInt32(asArray.get(), 5), STATUS_OK);  // in the first room
    ASSERT_EQ(AParcel_writeInt32Array(asArray.get(), expected.data(), words), STATUS_OK);
    Parcel appended(AParcel_create());
    ASSERT_EQ(AParcel_writeInt32(appended.get(), 9), STATUS_OK);
    ASSERT_EQ(AParcel_appendFrom(oneByOne.get(), appended.get(), 0,
                                 AParcel_getDataSize(oneByOne.get())),
              STATUS_OK);
    // Leaves a gap of two words before the tail. With 63 words the parcel holds 4 + 252 = 256
    // bytes, the position becomes 264 and the tail ends at 268.
    AParcel_setDataPosition(appended.get(), AParcel_getDataSize(appended.get()) + 8);
    ASSERT_EQ(AParcel_writeInt32(appended.get(), 3), STATUS_OK);

    // Reads from the current position, so callers rewind first. It uses EXPECT because gtest's
    // ASSERT macros need a function that returns void.
    auto readWords = [](const AParcel* p, size_t count) {
      std::vector<int32_t> read(count);
      for (int32_t& w : read) EXPECT_EQ(AParcel_readInt32(p, &w), STATUS_OK);
      return read;
    };
    AParcel_setDataPosition(oneByOne.get(), 0);
    EXPECT_EQ(readWords(oneByOne.get(), expected.size()), expected);
    AParcel_setDataPosition(asArray.get(), 0);
    int32_t first = 0;
    ASSERT_EQ(AParcel_readInt32(asArray.get(), &first), STATUS_OK);
    EXPECT_EQ(first, 5);
    Sink sink;
    ASSERT_EQ(AParcel_readInt32Array(asArray.get(), &sink, int32Allocator), STATUS_OK);
    EXPECT_EQ(sink.ints, expected);
    AParcel_setDataPosition(appended.get(), 0);
    std::vector<int32_t> withHeadAndTail = {9};
    withHeadAndTail.insert(withHeadAndTail.end(), expected.begin(), expected.end());
    // Two zeros for the gap and the 3 written behind it.
    withHeadAndTail.insert(withHeadAndTail.end(), {0, 0, 3});
    EXPECT_EQ(readWords(appended.get(), withHeadAndTail.size()), withHeadAndTail);
  }
}

TEST_F(AParcelTest, SetsAnyNonNegativePositionAndRefusesNegativeOnes) {
  struct Case {
    int32_t position;
    binder_status_t set;
    binder_status_t read;
    const char* why;
  };
  // A position past the data is accepted, and it is the next read that fails. At INT32_MAX,
  // position + 4 does not fit in 32 bits, and the answer must still be NOT_ENOUGH_DATA. After a
  // refused position the read succeeds, because it still starts at 0.
  const Case kCases[] = {
      {0, STATUS_OK, STATUS_OK, "the start"},
      {4, STATUS_OK, STATUS_NOT_ENOUGH_DATA, "the end"},
      {1000, STATUS_OK, STATUS_NOT_ENOUGH_DATA, "past the end"},
      {INT32_MAX, STATUS_OK, STATUS_NOT_ENOUGH_DATA, "the largest position"},
      {-1, STATUS_BAD_VALUE, STATUS_OK, "negative: the position stays at 0"},
      {INT32_MIN, STATUS_BAD_VALUE, STATUS_OK, "the most negative"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Parcel p = parcelOfWords({9});
    EXPECT_EQ(AParcel_setDataPosition(p.get(), c.position), c.set);
    EXPECT_EQ(AParcel_getDataPosition(p.get()), c.set == STATUS_OK ? c.position : 0);
    int32_t value = 0;
    EXPECT_EQ(AParcel_readInt32(p.get(), &value), c.read);
  }
}

TEST_F(AParcelTest, FailsEveryReadPastTheEnd) {
  struct Case {
    std::function<binder_status_t(const AParcel*)> read;
    const char* why;
  };
  // Shared by the cases that capture it; the count checked at the end covers them together.
  Sink sink;
  const Case kCases[] = {
      {[](const AParcel* p) {
         // Left unset, since the read is expected to fail and the value is not looked at.
         int32_t v;
         return AParcel_readInt32(p, &v);
       },
       "int32"},
      {[](const AParcel* p) {
         int64_t v;
         return AParcel_readInt64(p, &v);
       },
       "int64"},
      {[&](const AParcel* p) { return AParcel_readString(p, &sink, stringAllocator); }, "string"},
      {[&](const AParcel* p) { return AParcel_readInt32Array(p, &sink, int32Allocator); },
       "int32 array"},
      {[&](const AParcel* p) {
         return AParcel_readParcelableArray(p, &sink, arrayAllocator, readElement);
       },
       "parcelable array"},
      {[](const AParcel* p) {
         AIBinder* b;
         return AParcel_readStrongBinder(p, &b);
       },
       "binder"},
      {[](const AParcel* p) {
         int fd;
         return AParcel_readParcelFileDescriptor(p, &fd);
       },
       "descriptor"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Parcel p = parcelOfWords({0x11});
    AParcel_setDataPosition(p.get(), 2);  // two bytes left: not even a count
    EXPECT_EQ(c.read(p.get()), STATUS_NOT_ENOUGH_DATA);
    // A reader that fails on its first word must leave the position where it found it.
    EXPECT_EQ(AParcel_getDataPosition(p.get()), 2);
  }
  EXPECT_EQ(sink.calls, 0);
}

// Hostile counts and lengths: each is refused before any allocator runs, so no value in
// a small parcel can make a reader reserve more than the parcel holds.
TEST_F(AParcelTest, RefusesImpossibleCountsBeforeCallingTheAllocator) {
  struct Case {
    Reader reader;
    std::vector<int32_t> words;
    const char* why;
  };
  // The value -1 means null, so refused lengths start at -2. A count of 0x40000000 times 4 is
  // 2^32, which is 0 in 32 bits and would seem to fit. Two parcelables need at least 8 bytes, but
  // one word follows.
  const Case kCases[] = {
      {kString, {4}, "4 bytes announced, none follow"},
      {kString, {INT32_MAX, 0, 0}, "the largest length: length + 1 must not wrap"},
      {kString, {-2}, "a length below -1"},
      {kString, {INT32_MIN}, "the most negative length"},
      {kInt32Array, {3, 1, 2}, "three elements announced, two follow"},
      {kInt32Array, {0x40000000, 1}, "4 x count wraps in 32 bits"},
      {kInt32Array, {INT32_MAX}, "the largest count"},
      {kInt32Array, {-2}, "a count below -1"},
      {kParcelableArray, {2, 1}, "every element takes at least 4 bytes"},
      {kParcelableArray, {INT32_MAX, 1, 1}, "the largest count"},
      {kParcelableArray, {-5}, "a count below -1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Parcel p = parcelOfWords(c.words);
    Sink sink;
    const binder_status_t s = readWith(c.reader, p.get(), &sink);
    EXPECT_EQ(s, STATUS_BAD_VALUE);
    EXPECT_EQ(sink.calls, 0);
    // The count word was readable, yet the refusal puts the position back before it.
    EXPECT_EQ(AParcel_getDataPosition(p.get()), 0);
  }
}

TEST_F(AParcelTest, AnswersAllocatorRefusalsAndNullValuesByTheirMeaning) {
  struct Case {
    Reader reader;
    int32_t count;
    bool accept;
    binder_status_t expected;
    const char* why;
  };
  const Case kCases[] = {
      {kString, -1, true, STATUS_OK, "null text that the allocator accepts"},
      {kString, -1, false, STATUS_UNEXPECTED_NULL, "null text that the allocator refuses"},
      {kString, 0, false, STATUS_NO_MEMORY, "text that the allocator refuses"},
      {kInt32Array, -1, true, STATUS_OK, "a null array that the allocator accepts"},
      {kInt32Array, -1, false, STATUS_UNEXPECTED_NULL, "a null array that it refuses"},
      {kInt32Array, 1, false, STATUS_NO_MEMORY, "an array that the allocator refuses"},
      {kParcelableArray, -1, true, STATUS_OK, "a null array that the allocator accepts"},
      {kParcelableArray, -1, false, STATUS_UNEXPECTED_NULL, "a null array that it refuses"},
      {kParcelableArray, 1, false, STATUS_NO_MEMORY, "an array that the allocator refuses"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // The second word serves as the terminator of the empty text or as the single element, so the
    // data is valid and only the allocator's answer decides. A null value leaves it unread.
    Parcel p = parcelOfWords({c.count, 0});
    Sink sink;
    sink.accept = c.accept;
    const binder_status_t s = readWith(c.reader, p.get(), &sink);
    EXPECT_EQ(s, c.expected);
    EXPECT_EQ(sink.calls, 1);
    // Text asks for one byte more than its length, so 0 becomes 1; arrays and null values pass the
    // count unchanged.
    EXPECT_EQ(sink.lastLength, c.reader == kString && c.count >= 0 ? c.count + 1 : c.count);
    // In this table the successful cases are the null ones, which end at 4, just behind the count;
    // a refusal goes back to 0.
    EXPECT_EQ(AParcel_getDataPosition(p.get()), s == STATUS_OK ? 4 * (1 + (c.count >= 0)) : 0);
  }
}

TEST_F(AParcelTest, RefusesTextWhoseTerminatorIsNotZero) {
  // Length 3 plus the terminator fills exactly one word, so it is the terminator's value that is
  // refused and not a lack of bytes.
  Parcel p = parcelOfWords({3, 0x41414141});  // "AAA" and 'A' where the terminator goes
  Sink sink;
  EXPECT_EQ(AParcel_readString(p.get(), &sink, stringAllocator), STATUS_BAD_VALUE);
  EXPECT_EQ(sink.calls, 0);
}

TEST_F(AParcelTest, ChargesNoMoreThanTheDataToAReaderThatReadsItOnce) {
  Parcel p = parcelOfWords({1, 2, 3, 4});
  int32_t value = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(AParcel_readInt32(p.get(), &value), STATUS_OK);
  EXPECT_EQ(ABinderHost_parcelBytesRead(p.get()), 16);
  // Twice the 16 bytes of data plus a fixed 256, so 288. The fixed part leaves small parcels some
  // room for rereading.
  EXPECT_EQ(ABinderHost_parcelReadLimit(p.get()), 2 * 16 + 256);
  // A write starts the count again: the budget covers reads of what the parcel holds now.
  ASSERT_EQ(AParcel_writeInt32(p.get(), 5), STATUS_OK);
  EXPECT_EQ(ABinderHost_parcelBytesRead(p.get()), 0);
}

// A crafted record makes its reader move back and read the same bytes again; the budget
// ends such a loop after about twice the data, whatever the reader does.
TEST_F(AParcelTest, StopsARereadLoopNearTwiceTheDataSize) {
  Parcel p = newParcel();
  // 4096 bytes of data, so the budget is 2 * 4096 + 256 = 8448.
  for (int i = 0; i < 1024; ++i) AParcel_writeInt32(p.get(), i);
  const int64_t size = AParcel_getDataSize(p.get());
  int64_t consumed = 0;
  binder_status_t s = STATUS_OK;
  // The limit of 100 passes ends the test even if the budget never stops the reads; s would then
  // still be OK and fail the check below.
  for (int pass = 0; pass < 100 && s == STATUS_OK; ++pass) {
    AParcel_setDataPosition(p.get(), 0);
    int32_t value = 0;
    while ((s = AParcel_readInt32(p.get(), &value)) == STATUS_OK) consumed += 4;
    if (s == STATUS_NOT_ENOUGH_DATA) s = STATUS_OK;  // the end of one pass
  }
  EXPECT_EQ(s, STATUS_NO_MEMORY);
  // Two full passes, 8192 bytes, must go through, so a reader may go over its data twice; the
  // third pass is cut off within 256 bytes.
  EXPECT_GE(consumed, 2 * size);
  EXPECT_LE(consumed, 2 * size + 256);
}

TEST_F(AParcelTest, BoundsTheTextsThatRereadsCanAllocate) {
  Parcel p = newParcel();
  // The text takes 4 bytes for its length and 4004 for its characters, terminator and padding. The
  // budget is therefore 2 * 4008 + 256 = 8272, and after two reads too little is left for a third.
  const std::string big(4000, 'x');
  AParcel_writeString(p.get(), big.data(), static_cast<int32_t>(big.size()));
  AParcel_setDataPosition(p.get(), 0);
  Sink sink;
  int reads = 0;
  binder_status_t s = STATUS_OK;
  while (reads < 100 && (s = AParcel_readString(p.get(), &sink, stringAllocator)) == STATUS_OK) {
    ++reads;
    AParcel_setDataPosition(p.get(), 0);
  }
  EXPECT_EQ(s, STATUS_NO_MEMORY);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(sink.calls, 2) << "the refused read never reached the allocator";
}

// The elements of a parcelable array charge their bytes only after the allocator has
// sized the array; a re-read whose count the budget could no longer cover used to reach the
// allocator anyway, so a crafted parcel sized arrays that no element would ever fill.
TEST_F(AParcelTest, BoundsTheParcelableArraysThatRereadsCanAllocate) {
  std::vector<int32_t> words(1 + 1000, 7);
  // The count goes in front of 1000 elements, so the parcel has 4004 bytes and a budget of 8264.
  // Two reads use 8008, and the 256 left cannot cover 1000 elements of at least 4 bytes.
  words[0] = 1000;
  Parcel p = parcelOfWords(words);
  Sink sink;
  int reads = 0;
  binder_status_t s = STATUS_OK;
  while (reads < 100 && (s = readWith(kParcelableArray, p.get(), &sink)) == STATUS_OK) {
    ++reads;
    AParcel_setDataPosition(p.get(), 0);
  }
  EXPECT_EQ(s, STATUS_NO_MEMORY);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(sink.calls, 2) << "the refused read never reached the allocator";
  // The refused read leaves the position at the count word, where the last rewind put it.
  EXPECT_EQ(AParcel_getDataPosition(p.get()), 0);
}

TEST_F(AParcelTest, RefusesGrowthWithoutBound) {
  Parcel p = newParcel();
  // Moving the position reserves nothing, so even 64 MiB is accepted. The write would then need
  // the whole gap plus 4 bytes, and its refusal leaves the size at 0.
  ASSERT_EQ(AParcel_setDataPosition(p.get(), 64 * 1024 * 1024), STATUS_OK);
  EXPECT_EQ(AParcel_writeInt32(p.get(), 1), STATUS_NO_MEMORY);
  EXPECT_EQ(AParcel_getDataSize(p.get()), 0);
}

TEST_F(AParcelTest, RefusesBadWriteArguments) {
  Parcel p = newParcel();
  EXPECT_EQ(AParcel_writeString(p.get(), nullptr, 3), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_writeString(p.get(), "abc", -2), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_writeInt32Array(p.get(), nullptr, 2), STATUS_UNEXPECTED_NULL);
  // With both a null pointer and a bad count, the count decides the status.
  EXPECT_EQ(AParcel_writeInt32Array(p.get(), nullptr, -2), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_writeParcelableArray(p.get(), nullptr, 1, nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_getDataSize(p.get()), 0) << "a refused write writes nothing";
  // Null values are written as such.
  EXPECT_EQ(AParcel_writeString(p.get(), nullptr, -1), STATUS_OK);
  EXPECT_EQ(AParcel_writeInt32Array(p.get(), nullptr, -1), STATUS_OK);
  // A null pointer with a count of 0 is an empty array and not a null one; it needs no data to
  // read from.
  EXPECT_EQ(AParcel_writeInt32Array(p.get(), nullptr, 0), STATUS_OK);
  EXPECT_EQ(AParcel_writeParcelableArray(p.get(), nullptr, -1, nullptr), STATUS_OK);
  // Four accepted writes of one word each: a null or empty value is only its count, and the
  // parcelable writer is not needed for a null array.
  EXPECT_EQ(AParcel_getDataSize(p.get()), 16);
}

TEST_F(AParcelTest, AnswersNullArgumentsWithAStatus) {
  // Holds two words, so a refusal below comes from the null argument and not from missing data.
  Parcel p = parcelOfWords({0, 0});
  int32_t i32;
  int64_t i64;
  AIBinder* binder;
  EXPECT_EQ(AParcel_writeInt32(nullptr, 0), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readInt32(nullptr, &i32), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readInt32(p.get(), nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readInt64(nullptr, &i64), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readString(p.get(), nullptr, nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readInt32Array(p.get(), nullptr, nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readParcelableArray(p.get(), nullptr, nullptr, nullptr),
            STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readStrongBinder(nullptr, &binder), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_readParcelFileDescriptor(p.get(), nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_writeParcelFileDescriptor(nullptr, 0), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_setDataPosition(nullptr, 0), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AParcel_appendFrom(nullptr, p.get(), 0, 0), STATUS_UNEXPECTED_NULL);
  // This call returns a size and has no status to report, so null answers 0.
  EXPECT_EQ(AParcel_getDataSize(nullptr), 0);
  // Passes if it returns without crashing.
  AParcel_delete(nullptr);
}

// Each thread counts the parcels it makes and drops on its own: parcels made on threads that
// have ended and dropped on others, and the reverse, still count as live until dropped, and
// not after.
TEST_F(AParcelTest, CountsParcelsMadeAndDroppedOnThreadsThatEnd) {
  // A baseline, so that parcels alive elsewhere in the process do not disturb the sums.
  const size_t before = ABinderHost_liveParcelCount();
  constexpr int kThreads = 4;
  constexpr int kEach = 3;
  std::vector<AParcel*> made;
  for (int t = 0; t < kThreads; ++t) {
    // Joined at once, so the threads run one after another and made needs no lock. By the time of
    // the count below, the threads that made the 12 parcels have ended.
    std::thread([&] {
      for (int i = 0; i < kEach; ++i) made.push_back(AParcel_create());
    }).join();
  }
  EXPECT_EQ(ABinderHost_liveParcelCount(), before + kThreads * kEach);
  // Dropped on a thread that did not make it, which leaves 11 in made.
  AParcel_delete(made.back());
  made.pop_back();
  std::vector<AParcel*> mine;
  for (int i = 0; i < kEach; ++i) mine.push_back(AParcel_create());
  // This thread makes none and drops 11 + 3 = 14, so its own tally goes below zero. The total
  // returns to the baseline only if tallies are added up across threads, ended ones included.
  std::thread([&] {
    for (AParcel* p : made) AParcel_delete(p);
    for (AParcel* p : mine) AParcel_delete(p);
  }).join();
  EXPECT_EQ(ABinderHost_liveParcelCount(), before);
}

}  // namespace
}  // namespace binder_test
