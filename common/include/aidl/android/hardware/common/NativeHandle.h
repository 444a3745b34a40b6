// The platform record of file descriptors and integers. A handle exclusively owns its
// descriptors: it can be moved, not copied, and dup() makes an independent copy.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::common {

struct CFGSVR_EXPORT NativeHandle {
  std::vector<ndk::ScopedFileDescriptor> fds;
  std::vector<int32_t> ints;

  static const char* descriptor;

  NativeHandle() = default;
  NativeHandle(NativeHandle&& other) noexcept = default;
  // The descriptors held before are closed from the last to the first.
  NativeHandle& operator=(NativeHandle&& other) noexcept;
  NativeHandle(const NativeHandle&) = delete;
  NativeHandle& operator=(const NativeHandle&) = delete;
  // Closes the descriptors from the last to the first.
  ~NativeHandle();

  // An independent copy: every descriptor is duplicated (close-on-exec). A descriptor
  // that cannot be duplicated is -1 in the copy, which the writer then refuses.
  NativeHandle dup() const;

  // Replaces fds and ints on success. On failure the handle keeps its old contents and
  // every descriptor taken from the parcel is closed.
  binder_status_t readFromParcel(const AParcel* parcel);
  // Refuses a descriptor of -1 with STATUS_BAD_VALUE before writing anything.
  binder_status_t writeToParcel(AParcel* parcel) const;

  // Equal when the ints are equal and the descriptors pairwise refer to the same file
  // (device and inode); -1 equals only -1.
  bool operator==(const NativeHandle& rhs) const;
  bool operator!=(const NativeHandle& rhs) const { return !(*this == rhs); }

  // For example "NativeHandle{fds: [5, 6], ints: [1, 2]}".
  std::string toString() const;
};

}  // namespace aidl::android::hardware::common
