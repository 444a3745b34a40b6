// The memory of parcels: every call makes and drops a request and a reply, so each thread
// keeps the memory of a few parcel objects and a few data buffers for its next ones.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "base/Mutex.h"
#include "parcels/Parcel.h"

using binder_host::internal::ParcelBytes;

namespace {

// The count of live parcels. Every call makes and drops two on each side, so each thread
// counts its own in a word that only it writes: a load and a store, where one counter for
// all took a locked instruction each time. The count is the sum of the threads' words and
// of what ended threads left. A parcel dropped on another thread than the one that made it
// leaves one word a unit higher and the other a unit lower, and the sum stays right.
struct ThreadParcelCount {
  std::atomic<int64_t> live{0};
  ThreadParcelCount* next = nullptr;
};

struct ParcelCounts {
  binder_host::internal::Mutex mutex;
  ThreadParcelCount* threads BINDER_GUARDED_BY(mutex) = nullptr;
  // Left by threads that ended, and counted by a thread while it ends.
  std::atomic<int64_t> elsewhere{0};
};

// Never destroyed: a thread may drop a parcel after the static destructors have run.
ParcelCounts& parcelCounts() {
  static ParcelCounts& counts = *new ParcelCounts;
  return counts;
}

thread_local ThreadParcelCount* tParcelCount = nullptr;
thread_local bool tParcelCountGone = false;

// At thread exit: the thread's word leaves the list, its count going to the shared word.
void leaveParcelCounts(void*) {
  ThreadParcelCount* own = tParcelCount;
  tParcelCount = nullptr;
  tParcelCountGone = true;
  if (own == nullptr) return;
  ParcelCounts& counts = parcelCounts();
  {
    binder_host::internal::MutexGuard lock(counts.mutex);
    counts.elsewhere.fetch_add(own->live.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
    for (ThreadParcelCount** at = &counts.threads; *at != nullptr; at = &(*at)->next) {
      if (*at == own) {
        *at = own->next;
        break;
      }
    }
  }
  delete own;
}

// What runs a thread's exit work: a key, not a thread-local with a destructor, whose first
// use on a thread allocates the C++ runtime's record of it (a thread of the runtime's own
// may take its first parcel at any time, and a leak checker may look just then). Setting a
// key allocates nothing.
pthread_key_t exitKey(void (*atExit)(void*)) {
  pthread_key_t key;
  if (::pthread_key_create(&key, atExit) != 0) std::abort();
  return key;
}

// A thread's first parcel: its word joins the list. Without one (the thread is ending, or
// there is no memory for it) the count goes to the shared word.
[[gnu::noinline]] ThreadParcelCount* joinParcelCounts() {
  if (tParcelCountGone) return nullptr;
  auto* own = new (std::nothrow) ThreadParcelCount;
  if (own == nullptr) return nullptr;
  static const pthread_key_t key = exitKey(&leaveParcelCounts);
  ::pthread_setspecific(key, own);  // takes the word out at thread exit
  ParcelCounts& counts = parcelCounts();
  {
    binder_host::internal::MutexGuard lock(counts.mutex);
    own->next = counts.threads;
    counts.threads = own;
  }
  tParcelCount = own;
  return own;
}

void countParcels(int64_t change) {
  ThreadParcelCount* own = tParcelCount;
  if (own == nullptr) own = joinParcelCounts();
  if (own == nullptr) {
    parcelCounts().elsewhere.fetch_add(change, std::memory_order_relaxed);
    return;
  }
  own->live.store(own->live.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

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

void freeRecycled(void*) {
  delete tRecycled;
  tRecycled = nullptr;
  tRecycledGone = true;
}

// The thread's cache; made only where an allocation may fail anyway (in operator new),
// never on a path that must not throw.
Recycled* recycled(bool make = false) {
  if (!kRecycle || tRecycledGone) return nullptr;
  if (tRecycled == nullptr && make) {
    static const pthread_key_t key = exitKey(&freeRecycled);
    tRecycled = new Recycled;
    ::pthread_setspecific(key, tRecycled);  // frees the cache at thread exit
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
  if (capacity == 0 || !data->ownsStorage()) return;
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
  if (data_.capacity() == 0) data_ = binder_host::internal::ParcelBytes(own_, kOwnBytes);
  position_ = 0;
  bytesRead_ = 0;
}

AParcel::AParcel() { countParcels(1); }
AParcel::~AParcel() {
  binder_host::internal::keepBuffer(&data_);
  countParcels(-1);
}
size_t AParcel::liveCount() {
  ParcelCounts& counts = parcelCounts();
  binder_host::internal::MutexGuard lock(counts.mutex);
  int64_t live = counts.elsewhere.load(std::memory_order_relaxed);
  for (const ThreadParcelCount* c = counts.threads; c != nullptr; c = c->next) {
    live += c->live.load(std::memory_order_relaxed);
  }
  return live > 0 ? static_cast<size_t>(live) : 0;
}
