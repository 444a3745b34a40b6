// Owned descriptors and handles of anonymous files, and the files a handle refers to, for
// the tests that build records and handles.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <android/binder_auto_utils.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Descriptors.h"

namespace cfgsvr_test {

// A new anonymous file (see newMemfd), owned.
ndk::ScopedFileDescriptor memfd(const char* name = "cfgsvr-test");

// A handle of count new anonymous files and the given integers.
aidl::android::hardware::common::NativeHandle handleOf(size_t count,
                                                       std::vector<int32_t> ints = {});

// The inodes of the files a handle's descriptors refer to, in order: a receiver holds
// descriptors of its own, so it is by their files that what arrived matches what was sent.
std::vector<ino_t> inodesOf(const aidl::android::hardware::common::NativeHandle& handle);

}  // namespace cfgsvr_test
