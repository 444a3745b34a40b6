// Independent copies of the fields that own descriptors: every descriptor is duplicated,
// so the copy outlives the original and closes only its own.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>

#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

inline ::aidl::android::hardware::common::NativeHandle dupValue(
    const ::aidl::android::hardware::common::NativeHandle& handle) {
  return handle.dup();
}

template <typename R>
std::vector<R> dupValue(const std::vector<R>& records) {
  std::vector<R> copies;
  copies.reserve(records.size());
  for (const R& record : records) copies.push_back(record.dup());
  return copies;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
