// Records own the descriptors of their handles, directly or in their elements: they move
// but never copy, close what they own when they go, and dup() gives independent copies.
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "RawParcel.h"
#include "Samples.h"
#include "TestHandles.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

using cfgsvr_test::isOpen;
using cfgsvr_test::numbersOf;
using cfgsvr_test::RawParcel;
using cfgsvr_test::sameFile;

// Both copy operations must be absent and both moves noexcept. A vector would move a non-copyable
// element even if its move could throw, but a throw during growth would then leave the vector's
// contents unspecified.
template <typename R>
constexpr bool kMoveOnly =
    !std::is_copy_constructible_v<R> && !std::is_copy_assignable_v<R> &&
    std::is_nothrow_move_constructible_v<R> && std::is_nothrow_move_assignable_v<R>;
static_assert(kMoveOnly<ImageBufferDescriptor>);
static_assert(kMoveOnly<ImageStream>);
// std::vector declares its copy constructor whatever its element type, so the copy traits call a
// vector of move-only elements copyable. Holding descriptors inside a vector member is therefore
// not enough to pass here: something in the record must still rule out copying.
static_assert(kMoveOnly<AssetInfo>);
static_assert(kMoveOnly<VxFDRequest>);
static_assert(kMoveOnly<WaterMarkFileDescriptor>);
static_assert(kMoveOnly<VxPostProcResult>);
static_assert(kMoveOnly<VxLivePhotoRequest>);
static_assert(std::is_copy_constructible_v<VxLivePhotoResult>, "holds no descriptor");
static_assert(std::is_copy_constructible_v<StringKeyValue>, "holds no descriptor");

// Judges by number alone, and the system may give a closed number to the next descriptor opened,
// so call it before opening anything else. An empty list passes without checking anything.
void expectAllClosed(const std::vector<int>& fds) {
  for (int fd : fds) EXPECT_FALSE(isOpen(fd)) << "descriptor " << fd;
}
void expectAllOpen(const std::vector<int>& fds) {
  for (int fd : fds) EXPECT_TRUE(isOpen(fd)) << "descriptor " << fd;
}

// Lists the numbers buffer by buffer in vector order, so that position i in the lists of a record
// and of its duplicate refers to the same descriptor.
std::vector<int> numbersOf(const std::vector<ImageBufferDescriptor>& buffers) {
  std::vector<int> numbers;
  for (const auto& b : buffers) {
    for (int fd : cfgsvr_test::numbersOf(b.handle)) numbers.push_back(fd);
  }
  return numbers;
}

TEST(ARecordWithAHandle, ClosesItsDescriptorsWhenItGoes) {
  std::vector<int> fds;
  {
    VxFDRequest request = sample<VxFDRequest>();
    fds = numbersOf(request.handle);
    // Without this check the one after the block would also pass for numbers that had never been
    // open.
    expectAllOpen(fds);
  }
  expectAllClosed(fds);
}

TEST(ARecordWithAHandle, KeepsItsDescriptorsOpenWhenMoved) {
  std::vector<ImageStream> streams;
  std::vector<int> fds;
  // With a capacity that doubles from one, the pushes of elements 2, 3, 5 and 9 reallocate, so the
  // earliest streams are moved several times.
  for (int32_t i = 0; i < 9; ++i) {  // growing the vector moves the elements along
    streams.push_back(sample<ImageStream>(i));
    fds.push_back(streams.back().handle.fds[0].get());
  }
  expectAllOpen(fds);
  ImageStream moved = std::move(streams[0]);
  // The number itself must survive the move: a move that duplicated the descriptor and closed the
  // old one would still leave an open file, but under another number.
  EXPECT_EQ(fds[0], moved.handle.fds[0].get());
  EXPECT_TRUE(isOpen(fds[0]));
}

TEST(ARecordReadFromAParcel, HoldsDescriptorsOfItsOwnForTheSameFiles) {
  const ImageStream written = sample<ImageStream>();
  std::vector<int> received;
  {
    RawParcel parcel;
    ASSERT_EQ(STATUS_OK, written.writeToParcel(parcel.get()));
    ImageStream read;
    ASSERT_EQ(STATUS_OK, read.readFromParcel(parcel.rewind()));
    ASSERT_EQ(1u, read.handle.fds.size());
    received = numbersOf(read.handle);
    // A different number for the same file shows that the reader received a duplicate and did not
    // borrow the writer's descriptor. That is why closing the received one leaves the written one
    // open at the end.
    EXPECT_NE(written.handle.fds[0].get(), received[0]);
    EXPECT_TRUE(sameFile(written.handle.fds[0].get(), received[0]));
  }
  expectAllClosed(received);
  EXPECT_TRUE(isOpen(written.handle.fds[0].get()));
}

TEST(AnAssetInfo, ClosesTheDescriptorsOfItsBuffersWhenItGoes) {
  std::vector<int> fds;
  {
    const AssetInfo asset = sample<AssetInfo>();
    fds = numbersOf(asset.bufferDescriptors);
    // Guards the check after the block, which an empty list would satisfy.
    ASSERT_EQ(4u, fds.size());
  }
  expectAllClosed(fds);
}

TEST(AVectorReadOverALongerOne, DestroysTheSurplusElementsAndClosesTheirDescriptors) {
  std::vector<ImageBufferDescriptor> written;
  written.push_back(sample<ImageBufferDescriptor>(7));
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, ndk::AParcel_writeData(parcel.get(), written));

  std::vector<ImageBufferDescriptor> read;
  for (int32_t i = 0; i < 3; ++i) read.push_back(sample<ImageBufferDescriptor>(i));
  std::vector<int> surplus = numbersOf(read);
  // Three elements of two descriptors give six numbers, and dropping two leaves the four of the
  // second and third elements. The first element stays in the vector and is read into, so its old
  // numbers may be in use again and prove nothing.
  surplus.erase(surplus.begin(), surplus.begin() + 2);  // the first element's two
  ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.rewind(), &read));

  ASSERT_EQ(1u, read.size());
  EXPECT_EQ(written[0], read[0]);
  expectAllClosed(surplus);
}

TEST(AVectorOfWaterMarkFileDescriptors, ClosesEveryReceivedDescriptorWhenItGoes) {
  std::vector<WaterMarkFileDescriptor> written;
  for (int32_t i = 0; i < 3; ++i) written.push_back(sample<WaterMarkFileDescriptor>(i));
  RawParcel parcel;
  ASSERT_EQ(STATUS_OK, ndk::AParcel_writeData(parcel.get(), written));

  std::vector<int> received;
  {
    std::vector<WaterMarkFileDescriptor> read;
    ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.rewind(), &read));
    ASSERT_EQ(written, read);
    for (const auto& mark : read) {
      for (int fd : numbersOf(mark.handle)) received.push_back(fd);
    }
    ASSERT_EQ(3u, received.size());
    expectAllOpen(received);
  }
  expectAllClosed(received);
}

// A reader that fails part way keeps what it received in the elements read before: they
// are owned there and closed with the vector, never left behind.
TEST(AVectorReadThatFails, ClosesTheDescriptorsOfTheElementsItHadReadWhenItGoes) {
  const ImageStream first = sample<ImageStream>(1);
  RawParcel parcel;
  parcel.elements({
      [&](RawParcel& p) { p.record(first); },
      [](RawParcel& p) { p.int32(0); },
  });

  std::vector<int> received;
  {
    std::vector<ImageStream> read;
    ASSERT_EQ(STATUS_UNEXPECTED_NULL, ndk::AParcel_readData(parcel.rewind(), &read));
    // The failed read leaves its elements in the vector, so the first stream can be inspected here
    // although the second was refused.
    received = numbersOf(read[0].handle);
    ASSERT_EQ(1u, received.size());
  }
  expectAllClosed(received);
}

TEST(ARecordWithAHandle, EqualsOnlyARecordHoldingTheSameFiles) {
  const ImageStream stream = sample<ImageStream>();
  ImageStream other = sample<ImageStream>();  // equal integers, other memory files
  EXPECT_NE(stream, other);
  // dup() gives the handle new descriptor numbers, so the equality that follows must come from
  // comparing the files behind them.
  other.handle = stream.handle.dup();
  EXPECT_EQ(stream, other);
}

template <typename R>
class ADuplicatedRecord : public ::testing::Test {};

using OwningRecords =
    ::testing::Types<ImageBufferDescriptor, ImageStream, AssetInfo, VxFDRequest,
                     WaterMarkFileDescriptor, VxPostProcResult, VxLivePhotoRequest>;
// These are the same seven types asserted move-only at the top; a new record that owns descriptors
// belongs in both places.
TYPED_TEST_SUITE(ADuplicatedRecord, OwningRecords);

// Two copies stay equal to each other after the original and its descriptors are gone.
TYPED_TEST(ADuplicatedRecord, OutlivesTheOriginal) {
  // Kept on the heap so that reset() can destroy the original in mid-test while both copies are
  // still alive.
  auto original = std::make_unique<TypeParam>(sample<TypeParam>());
  const TypeParam copy = original->dup();
  const TypeParam second = original->dup();
  EXPECT_EQ(*original, copy);
  original.reset();
  EXPECT_EQ(copy, second);
}

// A plain TEST can share the name of the typed suite, because googletest registers the typed ones
// with an index, as in ADuplicatedRecord/0.
TEST(ADuplicatedRecord, HoldsNewDescriptorsForTheSameFilesInEveryElement) {
  VxPostProcResult original = sample<VxPostProcResult>();
  original.bufferDescriptors.push_back(sample<ImageBufferDescriptor>(9));
  const std::vector<int> originals = numbersOf(original.bufferDescriptors);

  const VxPostProcResult copy = original.dup();
  const std::vector<int> copies = numbersOf(copy.bufferDescriptors);
  // Must stop the test on a mismatch, since the loop indexes both lists by the size of one.
  ASSERT_EQ(originals.size(), copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_NE(originals[i], copies[i]);
    EXPECT_TRUE(sameFile(originals[i], copies[i]));
  }
  { const VxPostProcResult gone = std::move(original); }
  // The original was moved into a local of the block just closed, so its descriptors went with
  // that local although the variable itself is still in scope.
  expectAllClosed(originals);
  expectAllOpen(copies);
}

}  // namespace
}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
