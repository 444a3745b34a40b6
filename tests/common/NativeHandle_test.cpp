// NativeHandle: exclusive ownership of its descriptors, its copy, its comparison, and its
// parcel format with the refusals of hostile frames.
#include <Descriptors.h>
#include <aidl/android/hardware/common/NativeHandle.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "SyslogRecorder.h"

namespace {

using aidl::android::hardware::common::NativeHandle;

using cfgsvr_test::isOpen;
using cfgsvr_test::newMemfd;

// How many descriptors of this process refer to the same file as fd, fd included.
int descriptorsOf(int fd) {
  struct stat target {};
  // Returns -1 on failure, a value no count can have, so a failed lookup also fails a test that
  // expects 1.
  if (fstat(fd, &target) != 0) return -1;
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  // Listing the directory opens a descriptor too, which must not be taken for one of the process's
  // own.
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const int n = atoi(entry->d_name);
    // atoi turns "." and ".." into 0, so without this test they would be looked up as descriptor
    // 0.
    if (entry->d_name[0] == '.' || n == own) continue;
    struct stat st {};
    // An inode number is unique only within one file system, hence the device is compared as well.
    if (fstat(n, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) count++;
  }
  closedir(dir);
  return count;
}

// A handle holding a duplicate of each given descriptor (-1 stays -1), and the ints.
NativeHandle handleOf(std::initializer_list<int> fds, std::vector<int32_t> ints = {}) {
  NativeHandle h;
  // The handle closes what it holds, so it gets duplicates and the caller's descriptors stay open.
  for (int fd : fds) h.fds.emplace_back(fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0));
  h.ints = std::move(ints);
  return h;
}

// Gives each test two different files to tell descriptors apart by, and an empty parcel. The
// originals stay private to the fixture; tests borrow their numbers through a() and b().
class ANativeHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    a_.set(newMemfd());
    b_.set(newMemfd());
    ASSERT_GE(a_.get(), 0);
    ASSERT_GE(b_.get(), 0);
  }
  int a() const { return a_.get(); }
  int b() const { return b_.get(); }

  ndk::ScopedAParcel parcel_{AParcel_create()};

 private:
  ndk::ScopedFileDescriptor a_;
  ndk::ScopedFileDescriptor b_;
};

TEST_F(ANativeHandle, HasThePlatformDescriptor) {
  EXPECT_STREQ(NativeHandle::descriptor, "android.hardware.common.NativeHandle");
}

TEST_F(ANativeHandle, ReadsBackWhatItWrote) {
  const NativeHandle written = handleOf({a(), b()}, {1, -2, std::numeric_limits<int32_t>::max()});
  ASSERT_EQ(AParcel_writeInt32(parcel_.get(), 77), STATUS_OK);  // the frame need not start at 0
  ASSERT_EQ(written.writeToParcel(parcel_.get()), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel_.get(), 88), STATUS_OK);

  AParcel_setDataPosition(parcel_.get(), 0);
  int32_t before = 0, after = 0;
  NativeHandle read;
  ASSERT_EQ(AParcel_readInt32(parcel_.get(), &before), STATUS_OK);
  ASSERT_EQ(read.readFromParcel(parcel_.get()), STATUS_OK);
  ASSERT_EQ(AParcel_readInt32(parcel_.get(), &after), STATUS_OK);

  // Equality goes by the files the descriptors refer to, so it holds although the numbers differ,
  // as checked further down.
  EXPECT_EQ(read, written);
  EXPECT_EQ(read.ints, written.ints);
  ASSERT_EQ(read.fds.size(), 2u);
  EXPECT_NE(read.fds[0].get(), written.fds[0].get()) << "the reader gets descriptors of its own";
  EXPECT_EQ(before, 77);
  // 88 follows the frame directly, so reading it shows that the reader stopped exactly at the
  // frame's end.
  EXPECT_EQ(after, 88);
}

TEST_F(ANativeHandle, ReadsBackAnEmptyHandle) {
  ASSERT_EQ(NativeHandle().writeToParcel(parcel_.get()), STATUS_OK);
  AParcel_setDataPosition(parcel_.get(), 0);
  // Starts with contents, so the test fails if an empty frame merely adds nothing to them.
  NativeHandle read = handleOf({a()}, {5});
  ASSERT_EQ(read.readFromParcel(parcel_.get()), STATUS_OK);
  EXPECT_TRUE(read.fds.empty());
  EXPECT_TRUE(read.ints.empty());
}

TEST_F(ANativeHandle, ReplacesItsOldContentsAndClosesItsOldDescriptorsOnARead) {
  ASSERT_EQ(handleOf({b()}, {3}).writeToParcel(parcel_.get()), STATUS_OK);
  AParcel_setDataPosition(parcel_.get(), 0);

  NativeHandle target = handleOf({a(), a()}, {9, 9, 9});
  const int old0 = target.fds[0].get();
  const int old1 = target.fds[1].get();
  ASSERT_EQ(target.readFromParcel(parcel_.get()), STATUS_OK);
  EXPECT_EQ(target, handleOf({b()}, {3}));
  // The temporary handle in the comparison above may have been given this number, but it is gone
  // once that statement ends. The reader must also take its new descriptor before it closes the
  // old ones, or the new one could reuse this number.
  EXPECT_FALSE(isOpen(old0));
  EXPECT_FALSE(isOpen(old1));
}

TEST_F(ANativeHandle, SkipsFieldsBeyondItsOwnInsideTheDeclaredSize) {
  // As a newer writer would: an extra field inside the frame, then what follows it.
  ASSERT_EQ(handleOf({a()}, {4}).writeToParcel(parcel_.get()), STATUS_OK);
  // The frame starts at 0, so this position is also its size.
  const int32_t end = AParcel_getDataPosition(parcel_.get());
  ASSERT_EQ(AParcel_writeInt32(parcel_.get(), 1234), STATUS_OK);
  ASSERT_EQ(AParcel_writeInt32(parcel_.get(), 99), STATUS_OK);
  AParcel_setDataPosition(parcel_.get(), 0);
  // Overwrites the size field to take in 1234 but not 99. A reader that stopped after the fields
  // it knows would find 1234 next.
  ASSERT_EQ(AParcel_writeInt32(parcel_.get(), end + 4), STATUS_OK);

  AParcel_setDataPosition(parcel_.get(), 0);
  NativeHandle read;
  ASSERT_EQ(read.readFromParcel(parcel_.get()), STATUS_OK);
  EXPECT_EQ(read, handleOf({a()}, {4}));
  int32_t next = 0;
  ASSERT_EQ(AParcel_readInt32(parcel_.get(), &next), STATUS_OK);
  EXPECT_EQ(next, 99);
}

TEST_F(ANativeHandle, RefusesToWriteADescriptorOfMinusOneAndWritesNothing) {
  // The valid descriptor comes first, so a writer that found the bad one only on reaching it would
  // already have left data in the parcel.
  const NativeHandle withNull = handleOf({a(), -1}, {1});
  EXPECT_EQ(withNull.writeToParcel(parcel_.get()), STATUS_BAD_VALUE);
  EXPECT_EQ(AParcel_getDataSize(parcel_.get()), 0);
}

// Hostile frames: the size field, then what the row writes; the size is patched to cover
// it unless the row leaves its own.
struct HostileFrame {
  std::function<void(AParcel*, int fd)> body;
  bool patchSize;
  binder_status_t expected;
  const char* why;
};

// Writes 0 as a placeholder for the size, lets the row add its body, then goes back and fills in
// the distance covered. For the negative count, three words of 4 bytes give a size of 12. The
// position ends behind the frame again.
void writeFrame(AParcel* parcel, const HostileFrame& frame, int fd) {
  const int32_t start = AParcel_getDataPosition(parcel);
  AParcel_writeInt32(parcel, 0);
  frame.body(parcel, fd);
  if (!frame.patchSize) return;
  const int32_t end = AParcel_getDataPosition(parcel);
  AParcel_setDataPosition(parcel, start);
  AParcel_writeInt32(parcel, end - start);
  AParcel_setDataPosition(parcel, end);
}

const HostileFrame kRefused[] = {
    {[](AParcel* p, int) {
       // Goes back over the placeholder to put 3 there, less than the 4 bytes the size field
       // itself takes. This relies on the frame being first in its parcel, and patching would undo
       // it.
       AParcel_setDataPosition(p, 0);
       AParcel_writeInt32(p, 3);
       AParcel_writeInt32(p, 0);
       AParcel_writeInt32Array(p, nullptr, 0);
     },
     false, STATUS_BAD_VALUE, "a size smaller than the size field"},
    {[](AParcel* p, int) {
       AParcel_writeInt32(p, -1);
       AParcel_writeInt32Array(p, nullptr, 0);
     },
     true, STATUS_BAD_VALUE, "a negative descriptor count"},
    {[](AParcel* p, int fd) {
       // The count has to be compared with the data that is left, not used to reserve room for
       // that many descriptors.
       AParcel_writeInt32(p, std::numeric_limits<int32_t>::max());
       AParcel_writeParcelFileDescriptor(p, fd);
     },
     true, STATUS_BAD_VALUE, "a count the rest of the parcel cannot hold"},
    {[](AParcel* p, int fd) {
       AParcel_writeInt32(p, 3);
       AParcel_writeParcelFileDescriptor(p, fd);
       AParcel_writeParcelFileDescriptor(p, fd);
       // By now the reader has taken two descriptors, and it must close both when it refuses the
       // frame.
       AParcel_writeParcelFileDescriptor(p, -1);
       AParcel_writeInt32Array(p, nullptr, 0);
     },
     true, STATUS_UNEXPECTED_NULL, "a null descriptor after two real ones"},
    {[](AParcel* p, int fd) {
       AParcel_writeInt32(p, 1);
       AParcel_writeParcelFileDescriptor(p, fd);
       // A length of -1 marks a null array, unlike the empty array of length 0 in other rows. The
       // integers come last, so a descriptor has been taken by then.
       AParcel_writeInt32Array(p, nullptr, -1);
     },
     true, STATUS_UNEXPECTED_NULL, "absent integers after a real descriptor"},
};

TEST_F(ANativeHandle, RefusesHostileFramesKeepingItsContentsAndClosingWhatItTook) {
  for (const HostileFrame& frame : kRefused) {
    SCOPED_TRACE(frame.why);
    ndk::ScopedAParcel parcel(AParcel_create());
    // The frame carries b's file while the target holds a's, so counting b's descriptors finds
    // only what came through the parcel.
    writeFrame(parcel.get(), frame, b());
    AParcel_setDataPosition(parcel.get(), 0);

    NativeHandle target = handleOf({a()}, {9});
    const int kept = target.fds[0].get();
    EXPECT_EQ(target.readFromParcel(parcel.get()), frame.expected);
    ASSERT_EQ(target.fds.size(), 1u);
    // The same number, not just the same file: the old descriptor must stay in place and not be
    // replaced by a duplicate.
    EXPECT_EQ(target.fds[0].get(), kept);
    EXPECT_TRUE(isOpen(kept));
    EXPECT_EQ(target.ints, std::vector<int32_t>{9});

    // The parcel owns duplicates of b as well, so it has to go before the count. What remains is
    // the fixture's own descriptor, hence 1.
    parcel.set(nullptr);
    EXPECT_EQ(descriptorsOf(b()), 1) << "no descriptor taken from the parcel stays open";
  }
}

// An empty handle, what every new record holds, is read in place: a refused frame must
// leave it empty all the same.
TEST_F(ANativeHandle, RefusesHostileFramesStayingEmptyAndClosingWhatItTook) {
  for (const HostileFrame& frame : kRefused) {
    SCOPED_TRACE(frame.why);
    ndk::ScopedAParcel parcel(AParcel_create());
    writeFrame(parcel.get(), frame, b());
    AParcel_setDataPosition(parcel.get(), 0);

    NativeHandle target;
    EXPECT_EQ(target.readFromParcel(parcel.get()), frame.expected);
    EXPECT_TRUE(target.fds.empty());
    EXPECT_TRUE(target.ints.empty());

    parcel.set(nullptr);
    EXPECT_EQ(descriptorsOf(b()), 1) << "no descriptor taken from the parcel stays open";
  }
}

TEST_F(ANativeHandle, ClosesItsDescriptorsFromTheLastToTheFirst) {
  std::vector<int> numbers;
  // Outlives the block below, so it is still recording when the handle is destroyed at the block's
  // end.
  cfgsvr_test::SyslogRecorder log;
  {
    NativeHandle h = handleOf({a(), a(), a()});
    for (const ndk::ScopedFileDescriptor& fd : h.fds) {
      numbers.push_back(fd.get());
      // The number is free from here on. Nothing may open a descriptor before the block ends, or
      // the handle would close that one and log nothing.
      close(fd.get());  // so that each close the handle makes is logged, in its order
    }
  }
  ASSERT_EQ(log.lines().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(
        log.lines()[i].text.rfind("Could not close FD " + std::to_string(numbers[2 - i]) + ":", 0),
        0u)
        << log.lines()[i].text;
  }
}

TEST_F(ANativeHandle, ClosesTheDescriptorsItHeldWhenMovedOnto) {
  NativeHandle target = handleOf({a(), a()});
  const int old0 = target.fds[0].get();
  const int old1 = target.fds[1].get();
  NativeHandle source = handleOf({b()}, {2});
  const int moved = source.fds[0].get();

  target = std::move(source);
  EXPECT_FALSE(isOpen(old0));
  EXPECT_FALSE(isOpen(old1));
  ASSERT_EQ(target.fds.size(), 1u);
  // Moving hands over the descriptor itself; a duplicate would have another number.
  EXPECT_EQ(target.fds[0].get(), moved);
  EXPECT_TRUE(isOpen(moved));
  EXPECT_EQ(target.ints, std::vector<int32_t>{2});
}

TEST_F(ANativeHandle, DuplicatesIntoAnIndependentCopy) {
  NativeHandle original = handleOf({a(), b()}, {1, 2});
  NativeHandle copy = original.dup();
  EXPECT_EQ(copy, original);
  ASSERT_EQ(copy.fds.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy.fds[i].get(), original.fds[i].get());
    // The flag belongs to the descriptor and not to the file, so each duplicate has to be made
    // with it.
    EXPECT_TRUE(fcntl(copy.fds[i].get(), F_GETFD) & FD_CLOEXEC);
  }
  // Assigning an empty handle closes the original's descriptors, which must not affect the copy's.
  original = NativeHandle();
  EXPECT_TRUE(isOpen(copy.fds[0].get()));
  EXPECT_TRUE(isOpen(copy.fds[1].get()));
}

TEST_F(ANativeHandle, ComparesIntsAndWhichFilesItsDescriptorsReferTo) {
  struct Case {
    NativeHandle lhs;
    NativeHandle rhs;
    bool equal;
    const char* why;
  };
  // Order counts: {a, b} and {b, a} hold the same files and are still unequal. The value -1 refers
  // to no file, so it gets rows of its own.
  Case cases[] = {
      {handleOf({a()}, {1}), handleOf({a()}, {1}), true, "two descriptors of one file"},
      {handleOf({}), handleOf({}), true, "two empty handles"},
      {handleOf({-1}), handleOf({-1}), true, "-1 equals -1"},
      {handleOf({-1}), handleOf({a()}), false, "-1 equals nothing else"},
      {handleOf({a()}), handleOf({b()}), false, "different files"},
      {handleOf({a()}), handleOf({a(), b()}), false, "different numbers of descriptors"},
      {handleOf({a(), b()}), handleOf({b(), a()}), false, "the same files in another order"},
      {handleOf({}, {1, 2}), handleOf({}, {1, 3}), false, "different ints"},
  };
  // By reference, since handles own their descriptors and cannot be copied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.lhs == c.rhs, c.equal);
    EXPECT_EQ(c.lhs != c.rhs, !c.equal);
  }
}

TEST_F(ANativeHandle, DescribesItselfAsText) {
  NativeHandle h = handleOf({a(), -1}, {1, -2});
  // The number depends on what is open at the time, so it is taken from the handle. With
  // descriptor 7 the text is NativeHandle{fds: [7, -1], ints: [1, -2]}.
  EXPECT_EQ(h.toString(),
            "NativeHandle{fds: [" + std::to_string(h.fds[0].get()) + ", -1], ints: [1, -2]}");
  EXPECT_EQ(NativeHandle().toString(), "NativeHandle{fds: [], ints: []}");
}

}  // namespace
