// Parcels: writes, and bounded reads of values and objects. Their memory is kept in
// ParcelMemory.cpp; the AParcel_* C API is in ParcelApi.cpp.
#include "parcels/Parcel.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

#include "base/LittleEndian.h"
#include "objects/Status.h"

using binder_host::internal::kMaxParcelBytes;
using binder_host::internal::loadLe32;
using binder_host::internal::storeLe32;
using binder_host::internal::kObjectSize;
using binder_host::internal::ObjectKind;
using binder_host::internal::ParcelObject;
using binder_host::internal::statusFromErrno;
using binder_host::internal::StrongRef;
using binder_host::internal::UniqueFd;

namespace {

// Arrays of int32 move as one block: the wire is little-endian, so on a little-endian host
// the bytes are the values and one copy does; elsewhere each value is converted.
void storeLe32Array(uint8_t* p, const int32_t* values, size_t count) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (count > 0) ::memcpy(p, values, count * sizeof(int32_t));
#else
  for (size_t i = 0; i < count; ++i) storeLe32(p + 4 * i, static_cast<uint32_t>(values[i]));
#endif
}
void loadLe32Array(int32_t* values, const uint8_t* p, size_t count) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (count > 0) ::memcpy(values, p, count * sizeof(int32_t));
#else
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(loadLe32(p + 4 * i));
#endif
}

// Text and arrays occupy whole 32-bit words.
uint64_t padTo4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

}  // namespace

size_t AParcel::fileDescriptorCount() const {
  return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(),
                                           [](const ParcelObject& o) { return o.holdsFd(); }));
}

binder_status_t AParcel::claimSlow(size_t n, uint8_t** room, std::vector<ParcelObject>* dropped) {
  if (position_ > kMaxParcelBytes || n > kMaxParcelBytes - position_) return STATUS_NO_MEMORY;
  const size_t end = position_ + n;
  // An object whose bytes are overwritten is no longer in the parcel: release it, or its
  // reference or descriptor would outlive every reader.
  // Objects are sorted and never overlap, so both ends are partition points.
  if (!objects_.empty() && objects_.back().offset + kObjectSize > position_) {
    auto first = std::partition_point(
        objects_.begin(), objects_.end(),
        [this](const ParcelObject& o) { return o.offset + kObjectSize <= position_; });
    auto last = std::partition_point(first, objects_.end(),
                                     [end](const ParcelObject& o) { return o.offset < end; });
    std::move(first, last, std::back_inserter(*dropped));
    objects_.erase(first, last);
  }
  if (end > data_.size()) {
    try {
      // A buffer the thread kept, or one with room for all the writes of a small parcel,
      // so that a call does not reallocate its request word by word.
      binder_host::internal::reserveBuffer(&data_, end, true);
      const size_t oldSize = data_.size();
      data_.resize(end);  // not zeroed: the caller writes [position_, end) at once
      // A gap between the old end and a position past it reads as zeros.
      if (position_ > oldSize) ::memset(data_.data() + oldSize, 0, position_ - oldSize);
    } catch (const std::bad_alloc&) {
      return STATUS_NO_MEMORY;
    }
  }
  *room = data_.data() + position_;
  position_ = end;
  bytesRead_ = 0;  // the budget covers reads of what is there now
  return STATUS_OK;
}

ParcelObject* AParcel::objectAtPosition() const {
  auto at =
      std::lower_bound(objects_.begin(), objects_.end(), position_,
                       [](const ParcelObject& o, size_t offset) { return o.offset < offset; });
  return at != objects_.end() && at->offset == position_ ? &*at : nullptr;
}

binder_status_t AParcel::adoptReceived(const uint8_t* data, size_t size,
                                       std::vector<ParcelObject>* objects) {
  try {
    binder_host::internal::reserveBuffer(&data_, size, false);
    data_.resize(size);
    if (size > 0) ::memcpy(data_.data(), data, size);
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  objects_.swap(*objects);
  objects->clear();
  position_ = 0;
  bytesRead_ = 0;
  return STATUS_OK;
}

binder_status_t AParcel::adoptReceivedBuffer(binder_host::internal::ParcelBytes* buffer,
                                             size_t size, std::vector<ParcelObject>* objects) {
  if (size > buffer->size()) return STATUS_BAD_VALUE;
  if (!data_.ownsStorage() && size <= data_.capacity() && buffer->capacity() <= kLentBodyBytes) {
    // A small body goes into the parcel's own room, and the buffer stays with the
    // connection for its next message: no buffer changes hands. A large buffer is taken,
    // as a large body's is, so that what a connection holds between calls stays small.
    return adoptReceived(buffer->data(), size, objects);
  }
  data_.swap(*buffer);
  data_.resize(size);  // shrinks: no allocation
  binder_host::internal::keepBuffer(buffer);
  binder_host::internal::ParcelBytes().swap(*buffer);
  objects_.swap(*objects);
  objects->clear();
  position_ = 0;
  bytesRead_ = 0;
  return STATUS_OK;
}

// --- writing ------------------------------------------------------------------------

binder_status_t AParcel::writeInt32(int32_t value) {
  std::vector<ParcelObject> dropped;
  uint8_t* room = nullptr;
  if (binder_status_t s = claim(4, &room, &dropped); s != STATUS_OK) return s;
  storeLe32(room, static_cast<uint32_t>(value));
  return STATUS_OK;
}

binder_status_t AParcel::writeInt64(int64_t value) {
  std::vector<ParcelObject> dropped;
  uint8_t* room = nullptr;
  if (binder_status_t s = claim(8, &room, &dropped); s != STATUS_OK) return s;
  const uint64_t v = static_cast<uint64_t>(value);
  storeLe32(room, static_cast<uint32_t>(v));
  storeLe32(room + 4, static_cast<uint32_t>(v >> 32));
  return STATUS_OK;
}

binder_status_t AParcel::writeString(const char* string, int32_t length) {
  if (length == -1) return writeInt32(-1);
  if (length < -1) return STATUS_BAD_VALUE;
  if (string == nullptr) return STATUS_UNEXPECTED_NULL;
  const size_t bytes = static_cast<size_t>(length);
  const size_t padded = static_cast<size_t>(padTo4(uint64_t{bytes} + 1));
  std::vector<ParcelObject> dropped;
  uint8_t* room = nullptr;
  if (binder_status_t s = claim(4 + padded, &room, &dropped); s != STATUS_OK) return s;
  storeLe32(room, static_cast<uint32_t>(length));
  ::memcpy(room + 4, string, bytes);
  ::memset(room + 4 + bytes, 0, padded - bytes);  // terminator and padding
  return STATUS_OK;
}

binder_status_t AParcel::writeInt32Array(const int32_t* values, int32_t length) {
  if (length == -1) return writeInt32(-1);
  if (length < -1) return STATUS_BAD_VALUE;
  if (values == nullptr && length > 0) return STATUS_UNEXPECTED_NULL;
  const size_t count = static_cast<size_t>(length);
  std::vector<ParcelObject> dropped;
  uint8_t* room = nullptr;
  if (binder_status_t s = claim(4 + 4 * count, &room, &dropped); s != STATUS_OK) return s;
  storeLe32(room, static_cast<uint32_t>(length));
  storeLe32Array(room + 4, values, count);
  return STATUS_OK;
}

binder_status_t AParcel::writeBinder(AIBinder* binder) {
  ParcelObject object;
  object.kind = binder != nullptr ? ObjectKind::kBinder : ObjectKind::kNullBinder;
  object.binder = StrongRef::share(binder);
  return writeObject(std::move(object));
}

binder_status_t AParcel::writeFileDescriptor(int fd) {
  if (fd < -1) return STATUS_BAD_VALUE;
  ParcelObject object;
  object.kind = fd >= 0 ? ObjectKind::kFileDescriptor : ObjectKind::kNullFileDescriptor;
  if (fd >= 0) {
    // The parcel owns a descriptor of its own: the writer may close its copy at once.
    object.fd = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!object.fd.valid()) return statusFromErrno(errno);
  }
  return writeObject(std::move(object));
}

binder_status_t AParcel::writeObject(ParcelObject object) {
  object.offset = position_;
  std::vector<ParcelObject> dropped;
  uint8_t* room = nullptr;
  if (binder_status_t s = claim(kObjectSize, &room, &dropped); s != STATUS_OK) return s;
  storeLe32(room, static_cast<uint32_t>(object.kind));
  storeLe32(room + 4, 0);
  // claim dropped every object these bytes overlap, so the table stays free of overlaps.
  auto at =
      std::lower_bound(objects_.begin(), objects_.end(), object.offset,
                       [](const ParcelObject& o, size_t offset) { return o.offset < offset; });
  objects_.insert(at, std::move(object));
  return STATUS_OK;
}

binder_status_t AParcel::appendFrom(const AParcel& from, size_t start, size_t size) {
  if (start > from.data_.size() || size > from.data_.size() - start) return STATUS_BAD_VALUE;
  const size_t end = start + size;
  // From this parcel the bytes are copied first: its buffer may move as it grows.
  const uint8_t* source = from.data_.data() + start;
  std::vector<uint8_t> selfBytes;
  if (&from == this) {
    selfBytes.assign(source, source + size);
    source = selfBytes.data();
  }
  std::vector<ParcelObject> copies;
  for (const ParcelObject& o : from.objects_) {
    if (o.offset + kObjectSize <= start) continue;
    if (o.offset >= end) break;
    // Half an object would be bytes that no reader may take for an object.
    if (o.offset < start || o.offset + kObjectSize > end) return STATUS_BAD_VALUE;
    if (o.fdTaken()) return STATUS_BAD_VALUE;
    ParcelObject copy;
    copy.kind = o.kind;
    copy.offset = o.offset - start;
    copy.binder = StrongRef::share(o.binder.get());
    if (o.kind == ObjectKind::kFileDescriptor) {
      copy.fd = UniqueFd(::fcntl(o.fd.get(), F_DUPFD_CLOEXEC, 0));
      if (!copy.fd.valid()) return statusFromErrno(errno);
    }
    copies.push_back(std::move(copy));
  }
  const size_t base = data_.size();
  const size_t savedPosition = position_;
  position_ = base;
  std::vector<ParcelObject> dropped;
  uint8_t* room = nullptr;
  if (binder_status_t s = claim(size, &room, &dropped); s != STATUS_OK) {
    position_ = savedPosition;
    return s;
  }
  if (size > 0) ::memcpy(room, source, size);
  for (ParcelObject& copy : copies) {
    copy.offset += base;
    objects_.push_back(std::move(copy));  // past every object already here
  }
  return STATUS_OK;
}

// --- reading --------------------------------------------------------------------------

binder_status_t AParcel::readInt32(int32_t* value) const {
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  const uint8_t* bytes = nullptr;
  if (binder_status_t s = consume(4, &bytes); s != STATUS_OK) return s;
  *value = static_cast<int32_t>(loadLe32(bytes));
  return STATUS_OK;
}

binder_status_t AParcel::readInt64(int64_t* value) const {
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  const uint8_t* bytes = nullptr;
  if (binder_status_t s = consume(8, &bytes); s != STATUS_OK) return s;
  *value = static_cast<int64_t>(uint64_t{loadLe32(bytes)} | uint64_t{loadLe32(bytes + 4)} << 32);
  return STATUS_OK;
}

// Lengths and counts come from the peer: each is checked against the bytes that remain,
// in 64-bit arithmetic, before an allocator sees it, so no value in the data can make a
// reader allocate more than the data holds.
bool AParcel::readExpectedString(std::string_view expected) const {
  const size_t start = position_;
  int32_t length = 0;
  const uint8_t* bytes = nullptr;
  if (readInt32(&length) == STATUS_OK && length >= 0 &&
      static_cast<size_t>(length) == expected.size() &&
      consume(static_cast<size_t>(padTo4(uint64_t{expected.size()} + 1)), &bytes) == STATUS_OK &&
      bytes[expected.size()] == 0 && ::memcmp(bytes, expected.data(), expected.size()) == 0) {
    return true;
  }
  position_ = start;
  return false;
}

binder_status_t AParcel::readString(void* stringData, AParcel_stringAllocator allocator) const {
  if (allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  const size_t start = position_;
  auto fail = [this, start](binder_status_t s) {
    position_ = start;
    return s;
  };
  int32_t length = 0;
  if (binder_status_t s = readInt32(&length); s != STATUS_OK) return fail(s);
  if (length == -1) {
    char* buffer = nullptr;
    return allocator(stringData, -1, &buffer) ? STATUS_OK : fail(STATUS_UNEXPECTED_NULL);
  }
  if (length < -1) return fail(STATUS_BAD_VALUE);
  const uint64_t padded = padTo4(static_cast<uint64_t>(length) + 1);
  if (padded > remaining()) return fail(STATUS_BAD_VALUE);
  const uint8_t* bytes = nullptr;
  if (binder_status_t s = consume(static_cast<size_t>(padded), &bytes); s != STATUS_OK) {
    return fail(s);
  }
  const size_t size = static_cast<size_t>(length);
  if (bytes[size] != 0) return fail(STATUS_BAD_VALUE);
  char* buffer = nullptr;
  if (!allocator(stringData, length + 1, &buffer) || buffer == nullptr) {
    return fail(STATUS_NO_MEMORY);
  }
  ::memcpy(buffer, bytes, size + 1);  // the terminator included
  return STATUS_OK;
}

binder_status_t AParcel::readInt32Array(void* arrayData,
                                        AParcel_int32ArrayAllocator allocator) const {
  if (allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  const size_t start = position_;
  auto fail = [this, start](binder_status_t s) {
    position_ = start;
    return s;
  };
  int32_t count = 0;
  if (binder_status_t s = readArrayCount(&count, 4); s != STATUS_OK) return fail(s);
  int32_t* buffer = nullptr;
  if (count == -1) {
    return allocator(arrayData, -1, &buffer) ? STATUS_OK : fail(STATUS_UNEXPECTED_NULL);
  }
  const size_t n = static_cast<size_t>(count);
  const uint8_t* bytes = nullptr;
  if (binder_status_t s = consume(4 * n, &bytes); s != STATUS_OK) return fail(s);
  if (!allocator(arrayData, count, &buffer) || (buffer == nullptr && n > 0)) {
    return fail(STATUS_NO_MEMORY);
  }
  loadLe32Array(buffer, bytes, n);
  return STATUS_OK;
}

binder_status_t AParcel::readArrayCount(int32_t* count, size_t minElementBytes) const {
  const size_t start = position_;
  int32_t n = 0;
  if (binder_status_t s = readInt32(&n); s != STATUS_OK) return s;
  const uint64_t elementBytes = n > 0 ? uint64_t(n) * minElementBytes : 0;
  binder_status_t status = STATUS_OK;
  if (n < -1 || elementBytes > remaining()) {
    status = STATUS_BAD_VALUE;
  } else if (bytesRead_ + static_cast<int64_t>(elementBytes) > readLimit()) {
    // The elements charge their bytes only as they are read, after the caller has sized
    // storage for all of them: a count that the budget cannot cover must not reach it.
    status = STATUS_NO_MEMORY;
  }
  if (status != STATUS_OK) {
    position_ = start;
    return status;
  }
  *count = n;
  return STATUS_OK;
}

binder_status_t AParcel::readBinder(AIBinder** binder) const {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  if (remaining() < kObjectSize) return STATUS_NOT_ENOUGH_DATA;
  // Only an object that a writer put here is a binder; bytes that merely look like one
  // are not.
  const ParcelObject* object = objectAtPosition();
  if (object == nullptr) return STATUS_BAD_VALUE;
  if (!object->isBinder()) return STATUS_BAD_TYPE;
  const uint8_t* bytes = nullptr;
  if (binder_status_t s = consume(kObjectSize, &bytes); s != STATUS_OK) return s;
  AIBinder* b = object->binder.get();
  if (b != nullptr) b->incStrong();
  *binder = b;
  return STATUS_OK;
}

binder_status_t AParcel::readFileDescriptor(int* fd) const {
  if (fd == nullptr) return STATUS_UNEXPECTED_NULL;
  if (remaining() < kObjectSize) return STATUS_NOT_ENOUGH_DATA;
  ParcelObject* object = objectAtPosition();
  if (object == nullptr) return STATUS_BAD_VALUE;
  if (object->isBinder()) return STATUS_BAD_TYPE;
  // Each descriptor is handed out once: a parcel that names it twice gets no second copy,
  // and the first reader's descriptor is never closed under it.
  if (object->fdTaken()) return STATUS_BAD_VALUE;
  const uint8_t* bytes = nullptr;
  if (binder_status_t s = consume(kObjectSize, &bytes); s != STATUS_OK) return s;
  *fd = object->fd.release();  // -1 for a null descriptor, which stays readable
  return STATUS_OK;
}
