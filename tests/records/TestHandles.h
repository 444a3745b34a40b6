// Descriptors whose state a test can see, from tests/support, and the descriptor numbers
// a handle holds.
#pragma once

#include <Descriptors.h>
#include <Handles.h>
#include <aidl/android/hardware/common/NativeHandle.h>

#include <vector>

namespace cfgsvr_test {

// The descriptor numbers a handle holds, to look at after the handle is gone.
inline std::vector<int> numbersOf(const aidl::android::hardware::common::NativeHandle& handle) {
  std::vector<int> numbers;
  for (const auto& fd : handle.fds) numbers.push_back(fd.get());
  return numbers;
}

}  // namespace cfgsvr_test
