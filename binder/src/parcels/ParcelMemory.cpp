// The memory of parcels: every call makes and drops a request and a reply, so each thread
// keeps the memory of a few parcel objects and a few data buffers for its next ones.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "parcels/Parcel.h"

using binder_host::internal::ParcelBytes;

namespace {

std::atomic<size_t> gLiveParcels{0};

// Under AddressSanitizer every parcel's memory comes and goes, so that a use after delete
// is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif
#else
constexpr bool kRecycle = true;
#endif

// What one thread keeps for its next parcels: enough for the request, the reply and a
// nested call or two, and never more than kRecycledBytes of data buffers.
constexpr size_t kRecycledObjects = 8;
constexpr size_t kRecycledBuffers = 8;
constexpr size_t kRecycledBytes = 512 * 1024;
// The least capacity of a buffer made for a parcel or a message: room for a small call
// whole, so that any kept buffer serves the next small one as it is.
constexpr size_t kFirstBufferBytes = 256;

struct Recycled {
  ~Recycled() {
    for (size_t i = 0; i < objectCount; ++i) ::operator delete(objects[i]);
  }
  void* objects[kRecycledObjects];  // memory for one AParcel each
  size_t objectCount = 0;
  // The first bufferCount hold a buffer (empty, with its capacity); the rest none.
  ParcelBytes buffers[kRecycledBuffers];
  size_t bufferCount = 0;
  size_t bufferBytes = 0;
};

// Plain values, usable while the thread's other thread-locals are destroyed: a parcel
// deleted then (or after the thread's cache went) goes straight back to the heap.
thread_local Recycled* tRecycled = nullptr;
thread_local bool tRecycledGone = false;

struct RecycledOwner {
  ~RecycledOwner() {
    delete tRecycled;
    tRecycled = nullptr;
    tRecycledGone = true;
  }
};
thread_local RecycledOwner tRecycledOwner;

// The thread's cache; made only where an allocation may fail anyway (in operator new),
// never on a path that must not throw.
Recycled* recycled(bool make = false) {
  if (!kRecycle || tRecycledGone) return nullptr;
  if (tRecycled == nullptr && make) {
    static_cast<void>(&tRecycledOwner);  // its destructor frees the cache at thread exit
    tRecycled = new Recycled;
  }
  return tRecycled;
}

}  // namespace

namespace binder_host::internal {

namespace {

// The search of takeKeptBuffer when the buffer kept last does not serve: apart, so that
// the common case sets up no frame for it.
[[gnu::noinline]] void takeBestKeptBuffer(Recycled* r, ParcelBytes* data, size_t need) {
  const size_t count = r->bufferCount;
  size_t best = count - 1;
  if (r->buffers[best].capacity() < need) {
    best = count;
    for (size_t i = 0; i < count; ++i) {
      const size_t capacity = r->buffers[i].capacity();
      if (capacity >= need && (best == count || capacity < r->buffers[best].capacity())) best = i;
    }
    if (best == count) {
      if (data->capacity() != 0) return;  // growing it is as good as taking a smaller one
      best = count - 1;
    }
  }
  ParcelBytes& kept = r->buffers[best];
  r->bufferBytes -= kept.capacity();
  if (!data->empty()) {  // then kept holds more than data's capacity
    std::memcpy(kept.data(), data->data(), data->size());
    kept.resize(data->size());
  }
  data->swap(kept);
  ParcelBytes old;
  old.swap(kept);
  kept.swap(r->buffers[count - 1]);  // the slot left empty goes last
  r->bufferCount = count - 1;
  keepBuffer(&old);
}

// The buffer kept last (most likely still in the cache) when it holds need bytes, else the
// smallest one that does, or for a parcel that has no buffer yet any one. What the parcel
// held moves over (no allocation: the kept buffer is large enough), and its old buffer is
// kept in turn. For a buffer with less than need bytes of room.
void takeKeptBuffer(ParcelBytes* data, size_t need) {
  Recycled* r = recycled();
  if (r == nullptr || r->bufferCount == 0) return;
  ParcelBytes& last = r->buffers[r->bufferCount - 1];
  if (data->capacity() != 0 || last.capacity() < need) {
    takeBestKeptBuffer(r, data, need);
    return;
  }
  // The common case, a new parcel's or message's first bytes: the buffer kept last moves
  // over, and its slot is left empty at the end.
  r->bufferBytes -= last.capacity();
  data->swap(last);
  --r->bufferCount;
}

// A new buffer when no kept one served: apart, as the search is.
[[gnu::noinline]] void growBuffer(ParcelBytes* data, size_t need, bool doubling) {
  data->reserve(std::max({need, doubling ? 2 * data->capacity() : 0, kFirstBufferBytes}));
}

}  // namespace

void reserveBuffer(ParcelBytes* data, size_t need, bool doubling) {
  if (data->capacity() >= need) return;
  takeKeptBuffer(data, need);
  if (data->capacity() < need) growBuffer(data, need, doubling);
}

void keepBuffer(ParcelBytes* data) {
  const size_t capacity = data->capacity();
  if (capacity == 0) return;
  Recycled* r = recycled();
  if (r == nullptr || r->bufferCount == kRecycledBuffers ||
      r->bufferBytes + capacity > kRecycledBytes) {
    return;
  }
  data->clear();
  r->bufferBytes += capacity;
  r->buffers[r->bufferCount++].swap(*data);  // that slot held none: data is left empty
}

}  // namespace binder_host::internal

void* AParcel::operator new(size_t size) {
  Recycled* r = recycled(true);
  if (r != nullptr && size == sizeof(AParcel) && r->objectCount > 0) {
    return r->objects[--r->objectCount];
  }
  return ::operator new(size);
}

void AParcel::operator delete(void* memory, size_t size) noexcept {
  Recycled* r = recycled();
  if (r != nullptr && size == sizeof(AParcel) && r->objectCount < kRecycledObjects) {
    r->objects[r->objectCount++] = memory;
    return;
  }
  ::operator delete(memory);
}

void AParcel::dropContents() {
  objects_.clear();
  binder_host::internal::keepBuffer(&data_);
  data_.clear();
  position_ = 0;
  bytesRead_ = 0;
}

AParcel::AParcel() { gLiveParcels.fetch_add(1, std::memory_order_relaxed); }
AParcel::~AParcel() {
  binder_host::internal::keepBuffer(&data_);
  gLiveParcels.fetch_sub(1, std::memory_order_relaxed);
}
size_t AParcel::liveCount() { return gLiveParcels.load(std::memory_order_relaxed); }
