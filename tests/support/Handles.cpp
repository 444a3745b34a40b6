// Owned descriptors and handles of anonymous files.
#include "Handles.h"

#include <utility>

namespace cfgsvr_test {

ndk::ScopedFileDescriptor memfd(const char* name) {
  return ndk::ScopedFileDescriptor(newMemfd(name));
}

aidl::android::hardware::common::NativeHandle handleOf(size_t count, std::vector<int32_t> ints) {
  aidl::android::hardware::common::NativeHandle handle;
  // Each descriptor is moved into the handle, which then owns it; the files share a name yet are
  // distinct, since memfd names need not be unique.
  for (size_t i = 0; i < count; ++i) handle.fds.push_back(memfd("test-handle"));
  handle.ints = std::move(ints);
  return handle;
}

std::vector<ino_t> inodesOf(const aidl::android::hardware::common::NativeHandle& handle) {
  std::vector<ino_t> inodes;
  // A closed descriptor gives 0, so positions still line up with handle.fds.
  for (const ndk::ScopedFileDescriptor& fd : handle.fds) inodes.push_back(inodeOf(fd.get()));
  return inodes;
}

}  // namespace cfgsvr_test
