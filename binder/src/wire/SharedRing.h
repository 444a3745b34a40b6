// The shared-memory path of a connection: one region per direction, a memfd that its
// writer makes and seals, mapped by both processes. The region holds a ring of bytes laid
// out as the socket carries them (header, data, object table, message after message) and
// four control words. The peer can write every byte of it at any moment, so the reader
// keeps its own copy of its position, reads the writer's index once per look and checks
// it, and copies bytes out before it looks at them; the seals keep the mapping whole, so
// no write of the peer's can make an access fault.
#pragma once

#include <android/binder_status.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/UniqueFd.h"

namespace binder_host::internal {

// The words at the start of a region, each on a cache line of its own. Indices count bytes
// modulo 2^32; the ring's capacity is a power of two that divides it.
struct RingControl {
  alignas(64) std::atomic<uint32_t> tail;   // bytes written; only the writer stores it
  alignas(64) std::atomic<uint32_t> head;   // bytes read; only the reader stores it
  alignas(64) std::atomic<uint32_t> readerSleeping;  // the reader sleeps on the socket
  alignas(64) std::atomic<uint32_t> writerWaiting;   // the writer waits for room (futex on head)
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "control words must be lock-free");
constexpr size_t kRingDataOffset = 4096;
static_assert(sizeof(RingControl) <= kRingDataOffset);

// Bounds on the capacity of a ring, and the one this process makes
// (BINDER_SHARED_MEMORY_BYTES, rounded up to a power of two); an offer of more is refused.
constexpr size_t kMinRingCapacity = 64 * 1024;
constexpr size_t kMaxRingCapacity = 64 * 1024 * 1024;
size_t ringCapacitySetting();
// BINDER_SHARED_MEMORY: false selects the socket path for connections this process makes
// and answers.
bool sharedMemoryEnabled();
bool validRingCapacity(uint64_t capacity);

// One mapped region. Moves only; unmapped when it goes.
class SharedRegion {
 public:
  SharedRegion() = default;
  SharedRegion(SharedRegion&& other) noexcept;
  SharedRegion& operator=(SharedRegion&& other) noexcept;
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;
  ~SharedRegion();

  // A new region for a ring of capacity bytes, sealed against shrinking and growing;
  // *fd is the descriptor to hand the peer.
  [[nodiscard]] static binder_status_t create(size_t capacity, SharedRegion* region, UniqueFd* fd);
  // Maps a region that the peer made. Refused (STATUS_BAD_VALUE) unless it carries the
  // seals against shrinking, growing and changing them, and its size is exactly that of a
  // ring of capacity bytes.
  [[nodiscard]] static binder_status_t adopt(int fd, size_t capacity, SharedRegion* region);

  bool mapped() const { return base_ != nullptr; }
  RingControl* control() const { return reinterpret_cast<RingControl*>(base_); }
  uint8_t* data() const { return base_ + kRingDataOffset; }
  size_t capacity() const { return capacity_; }

 private:
  void unmap();
  uint8_t* base_ = nullptr;
  size_t capacity_ = 0;
};

// Copies between private memory and a region the peer may be writing at the same time.
// The reader looks at nothing before it is copied out; under ThreadSanitizer the copy is
// made of relaxed atomic loads, so that a peer in the same process (a fuzzer) is no race.
void copyFromShared(uint8_t* to, const uint8_t* from, size_t length);
void copyToShared(uint8_t* to, const uint8_t* from, size_t length);

// Asks for the cache lines of length bytes of a ring from index at (wrapping) ahead of the
// copies that need them: a reader's lines come together instead of one after the other as
// its copy reaches them, and a writer's next lines are its own before it writes them.
// Only a hint to the processor: nothing is read.
inline void prefetchRing(const SharedRegion& region, uint32_t at, size_t length, bool forWrite) {
  constexpr size_t kLine = 64;
  const size_t capacity = region.capacity();
  const size_t start = at & (capacity - 1);
  for (size_t offset = 0; offset < length; offset += kLine) {
    const uint8_t* line = region.data() + ((start + offset) & (capacity - 1));
    if (forWrite) {
      __builtin_prefetch(line, 1, 3);
    } else {
      __builtin_prefetch(line, 0, 3);
    }
  }
}

// Waits on a control word of a region (a futex on shared memory, so the peer's wake
// reaches it) while it holds value, at most timeoutMs; and wakes its waiters.
void futexWait(std::atomic<uint32_t>* word, uint32_t value, int timeoutMs);
void futexWake(std::atomic<uint32_t>* word);

// The instruction that tells the processor a thread spins.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// How long a thread spins for the next message on a connection before it sleeps: as long
// as the recent ones took to come (an average of the last few), at most the cap
// (BINDER_SPIN_US, 50 µs), and not at all while they took longer (three in a row: one slow
// message among quick ones does not count). Two exceptions find out whether they have
// become quick again: the cap while they took no more than a few caps and the peer's
// thread is up, and now and then a probe of a few caps, which outlasts a wake-up.
class SpinEstimate {
 public:
  // Nanoseconds to spin for the next wait. peerAwake: the peer's reader was not asleep
  // when this side last published.
  int64_t budgetNs(bool peerAwake);
  // A message came waitedNs after this side's last message; spun: it came while spinning.
  void record(int64_t waitedNs, bool spun);

 private:
  int64_t averageNs_ = 0;  // 0: nothing measured yet
  uint32_t slowWaits_ = 0;
  uint32_t slowStreak_ = 0;  // messages slower than the cap in a row while quick
  uint32_t awakeTries_ = 0;  // spins of the cap for a peer that was up, none found, while slow
};
int64_t spinCapNs();

}  // namespace binder_host::internal
