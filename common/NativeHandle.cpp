// NativeHandle: ownership of its descriptors, and its parcel format. On the wire it is
// framed like a record: a size field counting itself, the descriptor count, each
// descriptor as a descriptor object, then the integers as an int32 array.
#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/android/hardware/common/NativeHandleHost.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <optional>
#include <utility>

namespace aidl::android::hardware::common {

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// Descriptors go from the last to the first; a vector's own destruction goes the other way.
void closeFromTheBack(std::vector<ndk::ScopedFileDescriptor>* fds) {
  while (!fds->empty()) fds->pop_back();
}

// The part of the last handle that could not be read on this thread; set on failure only.
struct ReadFailure {
  bool failed;
  const char* part;
  int32_t index;
};
thread_local ReadFailure tReadFailure;

binder_status_t failedAt(binder_status_t status, const char* part, int32_t index = -1) {
  tReadFailure = {true, part, index};
  return status;
}

bool sizeFits(size_t size) { return size <= static_cast<size_t>(kInt32Max); }

bool intVectorAllocator(void* vectorData, int32_t length, int32_t** outBuffer) {
  if (length < 0) return false;
  auto* vec = static_cast<std::vector<int32_t>*>(vectorData);
  vec->resize(static_cast<size_t>(length));
  *outBuffer = vec->data();
  return true;
}

bool sameFile(int a, int b) {
  if (a == b) return true;
  if (a < 0 || b < 0) return false;
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

const char* NativeHandle::descriptor = "android.hardware.common.NativeHandle";

NativeHandle& NativeHandle::operator=(NativeHandle&& other) noexcept {
  if (this != &other) {
    closeFromTheBack(&fds);
    fds = std::move(other.fds);
    ints = std::move(other.ints);
  }
  return *this;
}

NativeHandle::~NativeHandle() { closeFromTheBack(&fds); }

NativeHandle NativeHandle::dup() const {
  NativeHandle copy;
  copy.fds.reserve(fds.size());
  for (const ndk::ScopedFileDescriptor& fd : fds) copy.fds.push_back(fd.dup());
  copy.ints = ints;
  return copy;
}

binder_status_t NativeHandle::writeToParcel(AParcel* parcel) const {
  if (!sizeFits(fds.size()) || !sizeFits(ints.size())) return STATUS_BAD_VALUE;
  // A -1 would go out as a null descriptor, which no reader accepts.
  for (const ndk::ScopedFileDescriptor& fd : fds) {
    if (fd.get() < 0) return STATUS_BAD_VALUE;
  }
  const int32_t start = AParcel_getDataPosition(parcel);
  if (binder_status_t s = AParcel_writeInt32(parcel, 0); s != STATUS_OK) return s;
  if (binder_status_t s = AParcel_writeInt32(parcel, static_cast<int32_t>(fds.size()));
      s != STATUS_OK) {
    return s;
  }
  for (const ndk::ScopedFileDescriptor& fd : fds) {
    if (binder_status_t s = AParcel_writeParcelFileDescriptor(parcel, fd.get()); s != STATUS_OK) {
      return s;
    }
  }
  if (binder_status_t s =
          AParcel_writeInt32Array(parcel, ints.data(), static_cast<int32_t>(ints.size()));
      s != STATUS_OK) {
    return s;
  }
  const int32_t end = AParcel_getDataPosition(parcel);
  if (binder_status_t s = AParcel_setDataPosition(parcel, start); s != STATUS_OK) return s;
  if (binder_status_t s = AParcel_writeInt32(parcel, end - start); s != STATUS_OK) return s;
  return AParcel_setDataPosition(parcel, end);
}

// The reader keeps the position itself (a descriptor object is 8 bytes, an int32 array
// 4 + 4n, docs/parcel-format.md) rather than asking the runtime before every part.
binder_status_t NativeHandle::readFromParcel(const AParcel* parcel) {
  const int32_t start = AParcel_getDataPosition(parcel);
  int32_t size = 0;
  if (binder_status_t s = AParcel_readInt32(parcel, &size); s != STATUS_OK) {
    return failedAt(s, nullptr);
  }
  if (size < 4) return failedAt(STATUS_BAD_VALUE, nullptr);
  if (start > kInt32Max - size) return failedAt(STATUS_BAD_VALUE, nullptr);
  const int32_t end = start + size;
  int32_t at = start + 4;

  // An empty handle (what every freshly made record holds) is read in place and emptied
  // again on failure; any other is read into a local handle, so that a failure leaves it
  // as it was. Each descriptor is owned the moment it is read: an early return closes it,
  // from the last to the first like any handle's, or a peer could fill our descriptor
  // table.
  const bool inPlace = fds.empty() && ints.empty();
  std::optional<NativeHandle> received;
  if (!inPlace) received.emplace();
  NativeHandle& into = inPlace ? *this : *received;
  auto fail = [&](binder_status_t status, const char* part, int32_t index = -1) {
    if (inPlace) {
      closeFromTheBack(&fds);
      ints.clear();
    }
    return failedAt(status, part, index);
  };
  std::vector<ndk::ScopedFileDescriptor>& newFds = into.fds;
  std::vector<int32_t>& newInts = into.ints;
  const bool readFds = at < end;
  if (readFds) {
    int32_t count = 0;
    if (binder_status_t s = AParcel_readInt32(parcel, &count); s != STATUS_OK) {
      return fail(s, "fds");
    }
    at += 4;
    if (count < 0) return fail(STATUS_BAD_VALUE, "fds");
    // Every descriptor object takes at least four bytes of data, so a count the rest of
    // the parcel cannot hold is refused before anything is allocated for it.
    const int32_t remaining = AParcel_getDataSize(parcel) - at;
    if (remaining < 0 || count > remaining / 4) return fail(STATUS_BAD_VALUE, "fds");
    if (count > 0) newFds.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int fd = -1;
      binder_status_t s = AParcel_readParcelFileDescriptor(parcel, &fd);
      newFds.emplace_back(fd);
      if (s != STATUS_OK) return fail(s, "fds", i);
      // A handle holds open descriptors only.
      if (fd < 0) return fail(STATUS_UNEXPECTED_NULL, "fds", i);
    }
    at += 8 * count;
  }
  const bool readInts = at < end;
  if (readInts) {
    if (binder_status_t s = AParcel_readInt32Array(parcel, &newInts, intVectorAllocator);
        s != STATUS_OK) {
      return fail(s, "ints");
    }
    at += 4 + 4 * static_cast<int32_t>(newInts.size());
  }
  if (at != end) {
    if (binder_status_t s = AParcel_setDataPosition(parcel, end); s != STATUS_OK) {
      return fail(s, nullptr);
    }
  }
  if (inPlace) return STATUS_OK;

  // Fields the declared size does not reach keep their values, as in every record.
  if (readFds) {
    closeFromTheBack(&fds);
    fds = std::move(newFds);
  }
  if (readInts) ints = std::move(newInts);
  return STATUS_OK;
}

bool NativeHandle::operator==(const NativeHandle& rhs) const {
  if (ints != rhs.ints || fds.size() != rhs.fds.size()) return false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!sameFile(fds[i].get(), rhs.fds[i].get())) return false;
  }
  return true;
}

std::string NativeHandle::toString() const {
  std::string out = "NativeHandle{fds: [";
  for (size_t i = 0; i < fds.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(fds[i].get());
  }
  out += "], ints: [";
  for (size_t i = 0; i < ints.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(ints[i]);
  }
  out += "]}";
  return out;
}

}  // namespace aidl::android::hardware::common

bool ANativeHandleHost_lastReadFailure(const char** part, int32_t* index) {
  const aidl::android::hardware::common::ReadFailure& f = aidl::android::hardware::common::tReadFailure;
  if (!f.failed) return false;
  if (part != nullptr) *part = f.part;
  if (index != nullptr) *index = f.index;
  return true;
}
