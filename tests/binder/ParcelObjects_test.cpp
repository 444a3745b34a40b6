// The objects a parcel carries: binders and descriptors, read only where a writer put
// them, owned by the parcel, handed out once, and copied by appendFrom.
#include "RuntimeTestSupport.h"

namespace binder_test {
namespace {

// These tests put binders and descriptors into parcels through the C API and read them back at
// chosen byte positions. Ownership is judged from outside the parcel, by the count of open
// descriptors and by the reference count of the fixture's binder, which stands at 1 until a parcel
// or a reader takes a share. Both kinds of object fill 8 bytes, and the positions, sizes and
// ranges in the tests follow from that. Moving the position before a read is part of each
// scenario, since writing leaves it behind the written data.
class AParcelObjectTest : public RuntimeTest {
 protected:
  // Declared before binder_, which is built from its address: members die in reverse order, so the
  // binder goes first.
  TestObject object_;
  Binder binder_ = newTestBinder(&object_);
};

TEST_F(AParcelObjectTest, DuplicatesADescriptorOnWriteAndHandsItOutOnce) {
  Parcel p = newParcel();
  {
    Fd original = newMemfd();
    ASSERT_EQ(AParcel_writeParcelFileDescriptor(p.get(), original.get()), STATUS_OK);
    // The parcel holds a copy of its own: the writer's may go at once.
  }
  AParcel_setDataPosition(p.get(), 0);
  int raw = -1;
  ASSERT_EQ(AParcel_readParcelFileDescriptor(p.get(), &raw), STATUS_OK);
  Fd first(raw);
  EXPECT_TRUE(isCloseOnExec(first.get()));
  // Taken while both the parcel and first are alive, so a duplicate made by the refused read below
  // would raise the count.
  const size_t afterFirstRead = openDescriptorCount();

  AParcel_setDataPosition(p.get(), 0);
  // Reset so that the check below proves a refused read leaves the output alone.
  raw = -1;
  EXPECT_EQ(AParcel_readParcelFileDescriptor(p.get(), &raw), STATUS_BAD_VALUE);
  EXPECT_EQ(raw, -1);
  EXPECT_EQ(openDescriptorCount(), afterFirstRead) << "no second copy";
  // The parcel has to be gone before the check: fcntl answers -1 for a closed descriptor, which
  // would show that the parcel closed it too.
  p.reset();
  EXPECT_NE(::fcntl(first.get(), F_GETFD), -1) << "the parcel does not close what it gave away";
}

TEST_F(AParcelObjectTest, ClosesTheDescriptorsItStillHoldsWhenDeleted) {
  const size_t before = openDescriptorCount();
  Parcel p = newParcel();
  Fd fd = newMemfd();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AParcel_writeParcelFileDescriptor(p.get(), fd.get()), 0);
  // Three copies in the parcel plus fd itself make 4; deleting the parcel closes the three and
  // leaves fd, hence before + 1 below.
  EXPECT_EQ(openDescriptorCount(), before + 4);
  p.reset();
  EXPECT_EQ(openDescriptorCount(), before + 1);
}

TEST_F(AParcelObjectTest, WritesNullDescriptorsAndRefusesInvalidOnes) {
  Parcel p = newParcel();
  EXPECT_EQ(AParcel_writeParcelFileDescriptor(p.get(), -1), STATUS_OK);
  EXPECT_EQ(AParcel_writeParcelFileDescriptor(p.get(), -2), STATUS_BAD_VALUE);
  // The temporary Fd dies at the end of this statement, so only a stale number is left to write.
  const int closedFd = newMemfd().get();  // closed again at once
  EXPECT_EQ(AParcel_writeParcelFileDescriptor(p.get(), closedFd), STATUS_BAD_VALUE);
  AParcel_setDataPosition(p.get(), 0);
  int fd = 0;
  EXPECT_EQ(AParcel_readParcelFileDescriptor(p.get(), &fd), STATUS_OK);
  EXPECT_EQ(fd, -1);
  // Only the null descriptor took room; the two refused writes added no bytes.
  EXPECT_EQ(AParcel_getDataSize(p.get()), 8);
}

TEST_F(AParcelObjectTest, GivesEveryReaderOfABinderItsOwnReference) {
  Parcel p = newParcel();
  ASSERT_EQ(AParcel_writeStrongBinder(p.get(), binder_.get()), STATUS_OK);
  ASSERT_EQ(AParcel_writeStrongBinder(p.get(), nullptr), STATUS_OK);
  // One reference belongs to the fixture and one to the parcel; the null binder adds none.
  EXPECT_EQ(AIBinder_debugGetRefCount(binder_.get()), 2);
  AParcel_setDataPosition(p.get(), 0);
  AIBinder* read = nullptr;
  ASSERT_EQ(AParcel_readStrongBinder(p.get(), &read), STATUS_OK);
  Binder held(read);
  EXPECT_EQ(read, binder_.get());
  // Starts as a real pointer, so the null found after the read must have been stored by it.
  AIBinder* null = binder_.get();
  EXPECT_EQ(AParcel_readStrongBinder(p.get(), &null), STATUS_OK);
  EXPECT_EQ(null, nullptr);
  p.reset();
  held.reset();
  EXPECT_EQ(AIBinder_debugGetRefCount(binder_.get()), 1);
  EXPECT_EQ(object_.destroyed, 0);
}

// Hostile bytes: a parcel of plain integers that spell what an object's bytes would.
TEST_F(AParcelObjectTest, NeverTakesIntegersForObjects) {
  // Sixteen bytes are enough for an object at either read, so the refusal comes from no object
  // having been written there and not from a lack of data.
  for (int32_t kind = 0; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    Parcel p = parcelOfWords({kind, 0, kind, 0});
    AIBinder* binder = nullptr;
    int fd = -1;
    EXPECT_EQ(AParcel_readStrongBinder(p.get(), &binder), STATUS_BAD_VALUE);
    EXPECT_EQ(AParcel_readParcelFileDescriptor(p.get(), &fd), STATUS_BAD_VALUE);
    EXPECT_EQ(binder, nullptr);
    EXPECT_EQ(fd, -1);
  }
}

// The binder lies in bytes 0 to 8 and the descriptor in 8 to 16. Asking for the wrong kind at the
// start of an object gives BAD_TYPE, while a position where no object starts gives BAD_VALUE.
TEST_F(AParcelObjectTest, ReadsAnObjectOnlyAsTheKindItIs) {
  Parcel p = newParcel();
  Fd memfd = newMemfd();
  AParcel_writeStrongBinder(p.get(), binder_.get());
  AParcel_writeParcelFileDescriptor(p.get(), memfd.get());
  AParcel_setDataPosition(p.get(), 0);
  int fd = -1;
  EXPECT_EQ(AParcel_readParcelFileDescriptor(p.get(), &fd), STATUS_BAD_TYPE);
  AParcel_setDataPosition(p.get(), 8);
  AIBinder* binder = nullptr;
  EXPECT_EQ(AParcel_readStrongBinder(p.get(), &binder), STATUS_BAD_TYPE);
  AParcel_setDataPosition(p.get(), 4);  // the middle of the binder
  EXPECT_EQ(AParcel_readStrongBinder(p.get(), &binder), STATUS_BAD_VALUE);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(binder, nullptr);
}

TEST_F(AParcelObjectTest, ReleasesAnObjectWhoseBytesAreOverwritten) {
  const size_t before = openDescriptorCount();
  Parcel p = newParcel();
  {
    Fd memfd = newMemfd();
    AParcel_writeParcelFileDescriptor(p.get(), memfd.get());
  }
  AParcel_writeStrongBinder(p.get(), binder_.get());
  ASSERT_EQ(openDescriptorCount(), before + 1);
  ASSERT_EQ(AIBinder_debugGetRefCount(binder_.get()), 2);
  AParcel_setDataPosition(p.get(), 4);                   // one word across the descriptor's end
  ASSERT_EQ(AParcel_writeInt64(p.get(), 0), STATUS_OK);  // and into the binder
  // Both objects are let go by the write itself, while the parcel lives on: bytes 4 to 12 touch
  // the descriptor (0 to 8) and the binder (8 to 16).
  EXPECT_EQ(openDescriptorCount(), before);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder_.get()), 1);
  AParcel_setDataPosition(p.get(), 0);
  int fd = -1;
  // The first word of the descriptor was not overwritten, yet what remains no longer reads as an
  // object.
  EXPECT_EQ(AParcel_readParcelFileDescriptor(p.get(), &fd), STATUS_BAD_VALUE);
}

TEST_F(AParcelObjectTest, AppendsARangeWithCopiesOfItsObjects) {
  Parcel from = newParcel();
  Fd memfd = newMemfd();
  AParcel_writeInt32(from.get(), 7);
  AParcel_writeParcelFileDescriptor(from.get(), memfd.get());
  AParcel_writeStrongBinder(from.get(), binder_.get());
  AParcel_writeInt32(from.get(), 8);
  Parcel to = parcelOfWords({1});
  AParcel_setDataPosition(to.get(), 0);  // appendFrom writes at the end, not here

  // The source holds 7 in bytes 0 to 4, the descriptor in 4 to 12, the binder in 12 to 20 and 8 in
  // 20 to 24. The range of 20 bytes from 4 skips the 7, and the target grows from 4 to 24.
  ASSERT_EQ(AParcel_appendFrom(from.get(), to.get(), 4, 20), STATUS_OK);
  EXPECT_EQ(AParcel_getDataSize(to.get()), 24);
  EXPECT_EQ(AParcel_getDataPosition(to.get()), 24);
  EXPECT_EQ(ABinderHost_parcelBytesRead(from.get()), 0) << "appending is not reading";
  // The fixture, the source and the target hold one reference each.
  EXPECT_EQ(AIBinder_debugGetRefCount(binder_.get()), 3);

  AParcel_setDataPosition(to.get(), 4);
  int raw = -1;
  ASSERT_EQ(AParcel_readParcelFileDescriptor(to.get(), &raw), STATUS_OK);
  Fd copy(raw);
  EXPECT_TRUE(sameFile(copy.get(), memfd.get()));
  AIBinder* binder = nullptr;
  ASSERT_EQ(AParcel_readStrongBinder(to.get(), &binder), STATUS_OK);
  Binder held(binder);
  EXPECT_EQ(binder, binder_.get());
  int32_t value = 0;
  EXPECT_EQ(AParcel_readInt32(to.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 8);

  // The source keeps its own descriptor, untaken.
  AParcel_setDataPosition(from.get(), 4);
  ASSERT_EQ(AParcel_readParcelFileDescriptor(from.get(), &raw), STATUS_OK);
  Fd original(raw);
  EXPECT_NE(original.get(), copy.get());
}

TEST_F(AParcelObjectTest, RefusesARangeThatCutsThroughAnObjectOrLeavesTheData) {
  Parcel from = newParcel();
  AParcel_writeInt32(from.get(), 7);
  AParcel_writeStrongBinder(from.get(), binder_.get());  // bytes 4 to 12
  AParcel_writeInt32(from.get(), 8);
  struct Case {
    int32_t start;
    int32_t size;
    const char* why;
  };
  // The source is 16 bytes long. An empty range is held to the same bounds: start 17 is refused
  // here, while start 16 passes below.
  const Case kRefused[] = {
      {0, 8, "ends inside the binder"}, {8, 8, "starts inside the binder"},
      {6, 2, "lies inside the binder"}, {0, 17, "runs past the data"},
      {17, 0, "starts past the data"},  {-1, 4, "negative start"},
      {0, -4, "negative size"},         {4, INT32_MAX, "start plus size overflows"},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.why);
    Parcel to = newParcel();
    EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), c.start, c.size), STATUS_BAD_VALUE);
    EXPECT_EQ(AParcel_getDataSize(to.get()), 0);
  }
  // The fixture and the source remain as holders, so no refused append left a reference behind.
  EXPECT_EQ(AIBinder_debugGetRefCount(binder_.get()), 2);
  Parcel to = newParcel();
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 12, 4), STATUS_OK) << "beside the binder";
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 16, 0), STATUS_OK) << "empty, at the end";
}

// The 8 bytes of the descriptor stay in the parcel after the read, but there is no longer a
// descriptor behind them to duplicate.
TEST_F(AParcelObjectTest, RefusesToAppendADescriptorThatWasTaken) {
  Parcel from = newParcel();
  Fd memfd = newMemfd();
  AParcel_writeParcelFileDescriptor(from.get(), memfd.get());
  AParcel_setDataPosition(from.get(), 0);
  int raw = -1;
  ASSERT_EQ(AParcel_readParcelFileDescriptor(from.get(), &raw), STATUS_OK);
  Fd taken(raw);
  Parcel to = newParcel();
  EXPECT_EQ(AParcel_appendFrom(from.get(), to.get(), 0, 8), STATUS_BAD_VALUE);
}

TEST_F(AParcelObjectTest, AppendsAParcelToItself) {
  Parcel p = newParcel();
  AParcel_writeStrongBinder(p.get(), binder_.get());
  // Source and target are the same parcel, so it grows while its own bytes are being copied. The
  // second binder lands at 8 and brings the count to 3: the fixture and two objects.
  ASSERT_EQ(AParcel_appendFrom(p.get(), p.get(), 0, 8), STATUS_OK);
  EXPECT_EQ(AIBinder_debugGetRefCount(binder_.get()), 3);
  AParcel_setDataPosition(p.get(), 8);
  AIBinder* binder = nullptr;
  ASSERT_EQ(AParcel_readStrongBinder(p.get(), &binder), STATUS_OK);
  Binder held(binder);
  EXPECT_EQ(binder, binder_.get());
}

}  // namespace
}  // namespace binder_test
