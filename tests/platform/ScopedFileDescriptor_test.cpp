// An owned descriptor: closed once when the handle lets go, a failed close logged as one
// line, never closed by a move.
#include <Descriptors.h>
#include <android/binder_auto_utils.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "SyslogRecorder.h"

namespace {

using cfgsvr_test::isOpen;
using cfgsvr_test::newMemfd;

TEST(AScopedFileDescriptor, ClosesItsDescriptorWhenDestroyed) {
  const int fd = newMemfd();
  ASSERT_GE(fd, 0);
  { ndk::ScopedFileDescriptor owned(fd); }
  // Nothing may open a descriptor between the close and this check: a new one could take the same
  // number and make it look open.
  EXPECT_FALSE(isOpen(fd));
  // Reads the errno left by the failed check in isOpen, so no call that may change it can go in
  // between.
  EXPECT_EQ(errno, EBADF);
}

TEST(AScopedFileDescriptor, HoldingMinusOneClosesNothingAndLogsNothing) {
  cfgsvr_test::SyslogRecorder log;
  { ndk::ScopedFileDescriptor empty; }
  { ndk::ScopedFileDescriptor empty(-1); }
  EXPECT_TRUE(log.lines().empty());
}

TEST(AScopedFileDescriptor, LogsOneLineWhenItsCloseFailsAndStillEndsEmpty) {
  const int fd = newMemfd();
  ASSERT_GE(fd, 0);
  cfgsvr_test::SyslogRecorder log;
  {
    ndk::ScopedFileDescriptor owned(fd);
    ASSERT_EQ(close(fd), 0);  // behind the handle's back, so its own close fails
  }
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].priority, LOG_ERR);
  EXPECT_EQ(log.lines()[0].text,
            "Could not close FD " + std::to_string(fd) + ": " + strerror(EBADF));
}

TEST(AScopedFileDescriptor, EndsEmptyAfterAFailedCloseOnSet) {
  const int fd = newMemfd();
  ASSERT_GE(fd, 0);
  cfgsvr_test::SyslogRecorder log;
  ndk::ScopedFileDescriptor owned(fd);
  ASSERT_EQ(close(fd), 0);
  owned.set(-1);
  EXPECT_EQ(owned.get(), -1);
  // Counted while the handle is still in scope, so the line comes from set. Holding -1 by now, the
  // handle has nothing left to close when it is destroyed.
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(AScopedFileDescriptor, HandsItsDescriptorOnWhenMovedWithoutClosingIt) {
  const int fd = newMemfd();
  ASSERT_GE(fd, 0);
  ndk::ScopedFileDescriptor source(fd);
  ndk::ScopedFileDescriptor target(std::move(source));
  EXPECT_EQ(source.get(), -1);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(target.get(), fd);
  EXPECT_TRUE(isOpen(fd));

  const int other = newMemfd();
  ASSERT_GE(other, 0);
  ndk::ScopedFileDescriptor assigned(other);
  // Ownership of fd has gone from source to target and now to assigned, which gives up the
  // descriptor it held. The other two handles are empty at the end, so fd is closed once.
  assigned = std::move(target);
  EXPECT_FALSE(isOpen(other)) << "the descriptor assigned over is closed";
  EXPECT_EQ(assigned.get(), fd);
  EXPECT_TRUE(isOpen(fd));
}

TEST(AScopedFileDescriptor, DuplicatesIntoAnIndependentCloseOnExecDescriptor) {
  ndk::ScopedFileDescriptor original(newMemfd());
  ASSERT_GE(original.get(), 0);
  ndk::ScopedFileDescriptor copy = original.dup();
  ASSERT_GE(copy.get(), 0);
  EXPECT_NE(copy.get(), original.get());
  EXPECT_TRUE(fcntl(copy.get(), F_GETFD) & FD_CLOEXEC);

  // Closing the original must leave the copy usable, since the two are separate descriptors for
  // the same memfd.
  original.set(-1);
  EXPECT_TRUE(isOpen(copy.get()));
  // An empty handle has nothing to duplicate, so the result is empty too.
  EXPECT_EQ(ndk::ScopedFileDescriptor().dup().get(), -1);
}

}  // namespace
