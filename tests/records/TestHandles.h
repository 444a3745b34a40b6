// Descriptors whose state a test can see: anonymous memory files, and checks on whether a
// descriptor number is still open and which file it refers to.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <android/binder_auto_utils.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace cfgsvr_test {

inline ndk::ScopedFileDescriptor memoryFile() {
  const int fd = memfd_create("cfgsvr-record-test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0) << "memfd_create: " << errno;
  return ndk::ScopedFileDescriptor(fd);
}

inline bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

inline bool sameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A handle of `count` fresh memory files and the given integers.
inline aidl::android::hardware::common::NativeHandle handleOf(size_t count,
                                                              std::vector<int32_t> ints = {}) {
  aidl::android::hardware::common::NativeHandle handle;
  for (size_t i = 0; i < count; ++i) handle.fds.push_back(memoryFile());
  handle.ints = std::move(ints);
  return handle;
}

// The descriptor numbers a handle holds, to look at after the handle is gone.
inline std::vector<int> numbersOf(const aidl::android::hardware::common::NativeHandle& handle) {
  std::vector<int> numbers;
  for (const auto& fd : handle.fds) numbers.push_back(fd.get());
  return numbers;
}

}  // namespace cfgsvr_test
