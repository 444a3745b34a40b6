// Parcels: a little-endian byte buffer with a data position, and a table of the objects
// (binders and descriptors) that the buffer carries, by offset.
#pragma once

#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ByteBuffer.h"
#include "objects/Binder.h"
#include "base/UniqueFd.h"

namespace binder_host::internal {

// The bytes of a parcel, or of a message received into one.
using ParcelBytes = ByteBuffer;

// The bytes an object takes in the data: a kind word and a reserved word.
constexpr size_t kObjectSize = 8;
// Parcels may grow past the transaction limit (a reply that transact then refuses), but
// never without bound.
constexpr size_t kMaxParcelBytes = 64 * 1024 * 1024;
// Slack of the read budget on top of twice the data size.
constexpr int64_t kReadBudgetSlack = 256;

// The data buffers that parcels give back are kept by each thread for its next parcels and
// received messages (a few, and a bounded number of bytes). reserveBuffer gives *data room
// for need bytes, its bytes kept: from one of them when it has less (its old buffer is
// kept in turn), else by growing it, to twice its capacity when doubling, and never to
// less than room for a small call whole, so that any buffer kept later serves the next
// small parcel or message as it is. It throws std::bad_alloc, as a vector's reserve would.
// keepBuffer keeps *data's buffer if there is room for it.
void reserveBuffer(ParcelBytes* data, size_t need, bool doubling);
void keepBuffer(ParcelBytes* data);

enum class ObjectKind : int32_t {
  kBinder = 1,
  kNullBinder = 2,
  kFileDescriptor = 3,
  kNullFileDescriptor = 4,
};

struct ParcelObject {
  size_t offset = 0;
  ObjectKind kind = ObjectKind::kNullBinder;
  StrongRef binder;  // kBinder only
  UniqueFd fd;       // kFileDescriptor only; -1 once a reader has taken it

  bool isBinder() const { return kind == ObjectKind::kBinder || kind == ObjectKind::kNullBinder; }
  // A descriptor the parcel still owns.
  bool holdsFd() const { return kind == ObjectKind::kFileDescriptor && fd.valid(); }
  // A descriptor that a reader has taken: no longer the parcel's to give.
  bool fdTaken() const { return kind == ObjectKind::kFileDescriptor && !fd.valid(); }
};

}  // namespace binder_host::internal

// Reads take a const parcel, as the C API does, but move the position, charge the read
// budget and take descriptors: those members are mutable. A parcel is used by one thread
// at a time.
struct AParcel {
 public:
  using ParcelObject = binder_host::internal::ParcelObject;

  AParcel();
  ~AParcel();
  AParcel(const AParcel&) = delete;
  AParcel& operator=(const AParcel&) = delete;

  size_t dataSize() const { return data_.size(); }
  const uint8_t* data() const { return data_.data(); }
  // Replaces the contents with what arrived from another process: the data and its
  // objects (binders imported, descriptors owned). Position and budget start at 0.
  [[nodiscard]] binder_status_t adoptReceived(const uint8_t* data, size_t size,
                                              std::vector<ParcelObject>* objects);
  // The same, taking the buffer that holds the data, its first size bytes (a message copied
  // out of shared memory straight into it), instead of copying; *buffer is left empty. A
  // body that fits the parcel's own room, in a buffer of at most kLentBodyBytes, is copied
  // there instead, and *buffer keeps its buffer.
  [[nodiscard]] binder_status_t adoptReceivedBuffer(binder_host::internal::ParcelBytes* buffer,
                                                    size_t size,
                                                    std::vector<ParcelObject>* objects);
  size_t position() const { return position_; }
  void setPosition(size_t position) const { position_ = position; }
  // Lets go of the objects and gives the bytes back to the thread's buffers: a request
  // that has gone, whose caller now waits for the answer. The parcel is empty afterwards.
  void dropContents();

  // --- writing: at the position, overwriting or extending; size becomes the maximum.
  binder_status_t writeInt32(int32_t value);
  binder_status_t writeInt64(int64_t value);
  [[nodiscard]] binder_status_t writeString(const char* string, int32_t length);
  binder_status_t writeInt32Array(const int32_t* values, int32_t length);
  [[nodiscard]] binder_status_t writeBinder(AIBinder* binder);
  [[nodiscard]] binder_status_t writeFileDescriptor(int fd);
  // Appends [start, start + size) of from, with its objects, at the end of the data.
  [[nodiscard]] binder_status_t appendFrom(const AParcel& from, size_t start, size_t size);

  // --- reading: at the position, bounded by the data and the read budget.
  binder_status_t readInt32(int32_t* value) const;
  binder_status_t readInt64(int64_t* value) const;
  [[nodiscard]] binder_status_t readString(void* stringData,
                                           AParcel_stringAllocator allocator) const;
  // Reads the string at the position when it is expected (true); otherwise false, and the
  // position stays. Compared where it lies: nothing is copied.
  bool readExpectedString(std::string_view expected) const;
  binder_status_t readInt32Array(void* arrayData, AParcel_int32ArrayAllocator allocator) const;
  // The element count ahead of an array: -1 for null, otherwise at most what the remaining
  // data could hold, and the read budget still cover, at minElementBytes an element.
  [[nodiscard]] binder_status_t readArrayCount(int32_t* count, size_t minElementBytes) const;
  [[nodiscard]] binder_status_t readBinder(AIBinder** binder) const;
  [[nodiscard]] binder_status_t readFileDescriptor(int* fd) const;

  // --- the read budget: bytes consumed by reads since the last write or hand-over.
  int64_t bytesRead() const { return bytesRead_; }
  int64_t readLimit() const {
    return 2 * static_cast<int64_t>(data_.size()) + binder_host::internal::kReadBudgetSlack;
  }
  void resetReadBudget() const { bytesRead_ = 0; }

  // Descriptors the parcel still owns, as a transaction counts them.
  size_t fileDescriptorCount() const;
  const std::vector<ParcelObject>& objects() const { return objects_; }

  // The binder AIBinder_prepareTransaction made this request for. Only compared, never
  // dereferenced.
  const AIBinder* preparedFor_ = nullptr;

  static size_t liveCount();

  // Every call makes and drops its parcels: the memory of the objects comes from, and goes
  // back to, a few that each thread keeps (Parcel.cpp), as do their data buffers.
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size) noexcept;

 private:
  // Makes room for n bytes at the position and moves past them. Objects whose bytes the
  // room overlaps move to *dropped, for the caller to release once its write is done.
  // Inline for the common write: within the buffer, at or past the end of the last object,
  // with no gap before it.
  [[nodiscard]] binder_status_t claim(size_t n, uint8_t** room,
                                      std::vector<ParcelObject>* dropped) {
    const size_t end = position_ + n;  // no overflow: position_ is within the buffer
    if (position_ <= data_.size() && n <= binder_host::internal::kMaxParcelBytes &&
        end <= data_.capacity() &&
        (objects_.empty() ||
         objects_.back().offset + binder_host::internal::kObjectSize <= position_)) {
      if (end > data_.size()) data_.resize(end);  // within the capacity: a store
      *room = data_.data() + position_;
      position_ = end;
      bytesRead_ = 0;  // the budget covers reads of what is there now
      return STATUS_OK;
    }
    return claimSlow(n, room, dropped);
  }
  [[nodiscard]] binder_status_t claimSlow(size_t n, uint8_t** room,
                                          std::vector<ParcelObject>* dropped);
  // n bytes at the position, within the data and the budget; moves past them.
  [[nodiscard]] binder_status_t consume(size_t n, const uint8_t** bytes) const {
    if (n > remaining() || position_ > data_.size()) return STATUS_NOT_ENOUGH_DATA;
    // Record readers move back after a field that runs past the record's declared end, so
    // a crafted parcel can make them read the same bytes over and over; the budget bounds
    // the work and the allocations of every reader of this parcel.
    if (bytesRead_ + static_cast<int64_t>(n) > readLimit()) return STATUS_NO_MEMORY;
    *bytes = data_.data() + position_;
    position_ += n;
    bytesRead_ += static_cast<int64_t>(n);
    return STATUS_OK;
  }
  // Bytes left between the position and the end of the data.
  size_t remaining() const { return position_ < data_.size() ? data_.size() - position_ : 0; }
  // Writes the object's bytes at the position and enters it in the table.
  [[nodiscard]] binder_status_t writeObject(ParcelObject object);
  // The object that starts exactly at the position, or null.
  ParcelObject* objectAtPosition() const;

  // The parcel's own room, where its data starts: a small call's bytes, whole. A parcel that
  // stays small takes no buffer from its thread's kept ones and gives none back; a larger
  // one moves to a buffer, which goes back to them with the parcel.
  static constexpr size_t kOwnBytes = 256;
  // The largest buffer that a small body copied into the own room leaves where it was.
  static constexpr size_t kLentBodyBytes = 4096;
  alignas(8) uint8_t own_[kOwnBytes];
  binder_host::internal::ParcelBytes data_{own_, kOwnBytes};
  mutable size_t position_ = 0;  // may lie past the data; reads there fail
  // Sorted by offset; objects never overlap. Mutable: a read takes a descriptor.
  mutable std::vector<ParcelObject> objects_;
  mutable int64_t bytesRead_ = 0;
};
