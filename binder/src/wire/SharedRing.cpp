// Regions, their seals, copies in and out of them, futex waits and the spin estimate.
#include "wire/SharedRing.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/Log.h"
#include "objects/Status.h"

#if defined(__SANITIZE_THREAD__)
#define BINDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BINDER_TSAN 1
#endif
#endif

namespace binder_host::internal {
namespace {

constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
// Without a measure of the answers, a wait spins this long: a first call learns.
constexpr int64_t kFirstSpinNs = 20 * 1000;
// While answers are slower than the cap, one wait in this many still spins, for this many
// times the cap: long enough to outlast the peer's wake-up.
constexpr uint32_t kProbeEvery = 64;
constexpr int64_t kWakeSpans = 4;
// Spins of the cap because the peer was up, while messages are slow, that may find nothing
// one after the other before they wait for the next probe: a peer that is up but calls at
// a steady pace a little slower than the cap is not spun for on every message.
constexpr uint32_t kAwakeTries = 2;
// Messages slower than the cap, one after the other, that make a quick peer a slow one.
constexpr uint32_t kSlowStreak = 3;

}  // namespace

size_t ringCapacitySetting() {
  static const size_t capacity = [] {
    const auto bytes = static_cast<size_t>(settingFromEnvironment(
        "BINDER_SHARED_MEMORY_BYTES", 2 * 1024 * 1024, kMinRingCapacity, kMaxRingCapacity));
    size_t power = kMinRingCapacity;
    while (power < bytes) power *= 2;
    if (power != bytes) {
      logLine("setting BINDER_SHARED_MEMORY_BYTES=%zu is not a power of two: using %zu", bytes,
              power);
    }
    return power;
  }();
  return capacity;
}

bool sharedMemoryEnabled() {
  static const bool enabled = flagFromEnvironment("BINDER_SHARED_MEMORY", true);
  return enabled;
}

bool validRingCapacity(uint64_t capacity) {
  return capacity >= kMinRingCapacity && capacity <= ringCapacitySetting() &&
         (capacity & (capacity - 1)) == 0;
}

SharedRegion::SharedRegion(SharedRegion&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

SharedRegion& SharedRegion::operator=(SharedRegion&& other) noexcept {
  if (this != &other) {
    unmap();
    base_ = std::exchange(other.base_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SharedRegion::~SharedRegion() { unmap(); }

void SharedRegion::unmap() {
  if (base_ != nullptr) ::munmap(base_, kRingDataOffset + capacity_);
  base_ = nullptr;
  capacity_ = 0;
}

binder_status_t SharedRegion::create(size_t capacity, SharedRegion* region, UniqueFd* fd) {
  UniqueFd made(::memfd_create("binder-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!made.valid()) return statusFromErrno(errno);
  const off_t size = static_cast<off_t>(kRingDataOffset + capacity);
  if (::ftruncate(made.get(), size) != 0) return statusFromErrno(errno);
  if (::fcntl(made.get(), F_ADD_SEALS, kSeals) != 0) return statusFromErrno(errno);
  void* base = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                      made.get(), 0);
  if (base == MAP_FAILED) return statusFromErrno(errno);
  SharedRegion mapped;
  mapped.base_ = static_cast<uint8_t*>(base);
  mapped.capacity_ = capacity;
  // The reader starts asleep (waiting in its loop for the socket), so the first message
  // rings.
  mapped.control()->readerSleeping.store(1, std::memory_order_relaxed);
  *region = std::move(mapped);
  *fd = std::move(made);
  return STATUS_OK;
}

binder_status_t SharedRegion::adopt(int fd, size_t capacity, SharedRegion* region) {
  // Without these seals the peer could shrink the file under our mapping, and the next
  // access past its end would be SIGBUS.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (static_cast<unsigned>(seals) & kSeals) != kSeals) return STATUS_BAD_VALUE;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != kRingDataOffset + capacity) {
    return STATUS_BAD_VALUE;
  }
  void* base = ::mmap(nullptr, kRingDataOffset + capacity, PROT_READ | PROT_WRITE, MAP_SHARED,
                      fd, 0);
  if (base == MAP_FAILED) return statusFromErrno(errno);
  SharedRegion mapped;
  mapped.base_ = static_cast<uint8_t*>(base);
  mapped.capacity_ = capacity;
  *region = std::move(mapped);
  return STATUS_OK;
}

#if defined(BINDER_TSAN)
void copyFromShared(uint8_t* to, const uint8_t* from, size_t length) {
  for (size_t i = 0; i < length; ++i) to[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
}
void copyToShared(uint8_t* to, const uint8_t* from, size_t length) {
  for (size_t i = 0; i < length; ++i) __atomic_store_n(to + i, from[i], __ATOMIC_RELAXED);
}
#else
void copyFromShared(uint8_t* to, const uint8_t* from, size_t length) {
  std::memcpy(to, from, length);
}
void copyToShared(uint8_t* to, const uint8_t* from, size_t length) {
  std::memcpy(to, from, length);
}
#endif

void futexWait(std::atomic<uint32_t>* word, uint32_t value, int timeoutMs) {
  timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000 * 1000};
  // Not FUTEX_PRIVATE: the word is in memory another process maps.
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, value, &timeout, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr,
            nullptr, 0);
}

int64_t spinCapNs() {
  static const int64_t cap = settingFromEnvironment("BINDER_SPIN_US", 50, 0, 1000) * 1000;
  return cap;
}

int64_t SpinEstimate::budgetNs(bool peerAwake) {
  const int64_t cap = spinCapNs();
  if (cap == 0) return 0;
  if (averageNs_ == 0) return std::min(cap, kFirstSpinNs);
  // While the peer's thread is up (it did not ask to be woken for this side's last
  // message), its next message comes without a wake-up: spin the cap, so that a peer a
  // little late for once (an interrupt, a page fault) is still met spinning rather than
  // costing both sides a wake-up.
  if (averageNs_ <= cap) return peerAwake ? cap : std::min(cap, 2 * averageNs_ + 1000);
  // The same while messages came later than the cap, but by no more than a wake-up or so:
  // they may have been late only because both sides slept for them, each waking the other.
  if (peerAwake && averageNs_ <= kWakeSpans * cap && awakeTries_ < kAwakeTries) {
    ++awakeTries_;
    return cap;
  }
  // The peer has been slow, or calls come far apart: sleep at once, but now and then spin
  // long enough to outlast the peer's wake-up. A peer woken then finds this side up, and
  // spins in turn: a pair that both slept spins again once that pays.
  if (++slowWaits_ % kProbeEvery == 0) {
    awakeTries_ = 0;
    return kWakeSpans * cap;
  }
  return 0;
}

void SpinEstimate::record(int64_t waitedNs, bool spun) {
  waitedNs = std::clamp<int64_t>(waitedNs, 1, 1000 * 1000 * 1000);
  if (spun) {
    slowStreak_ = 0;
    awakeTries_ = 0;
  } else if (averageNs_ != 0 && averageNs_ <= spinCapNs() && waitedNs > spinCapNs() &&
             ++slowStreak_ < kSlowStreak) {
    // One slow message among quick ones (the peer was preempted, or this side slept
    // through a spin that ended too soon) is not yet a slow peer: keep spinning.
    return;
  }
  if (spun || averageNs_ == 0) {
    // Came while spinning: the peer is quick now, whatever it was before.
    averageNs_ = averageNs_ == 0 || averageNs_ > spinCapNs() ? waitedNs
                                                              : (averageNs_ * 3 + waitedNs) / 4;
    return;
  }
  averageNs_ = (averageNs_ * 3 + waitedNs) / 4;
}

}  // namespace binder_host::internal
