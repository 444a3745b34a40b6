// Descriptors whose state a test can read.
#include "Descriptors.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace cfgsvr_test {

int newMemfd(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  // A failure is recorded without ending the test, and the caller then gets -1.
  EXPECT_GE(fd, 0) << "memfd_create: " << strerror(errno);
  return fd;
}

ino_t inodeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return st.st_ino;
}

// F_GETFD only reads the descriptor's flags; errno counts only once fcntl has failed, as a success
// may leave an old value there.
bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

bool isOpen(int fd) { return !isClosed(fd); }

// Inode numbers are unique only within one file system, so the device must match too.
bool sameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

size_t openDescriptorCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/fd: " << strerror(errno);
    return 0;
  }
  size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips . and .., which stand for no descriptor.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace cfgsvr_test
