// The vectors that the stubs read large integer arrays into, kept from one call to the
// next (IntegerArgument, ParameterKinds.h).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "ParameterKinds.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {
namespace {

// Under AddressSanitizer every argument's memory comes and goes, so that an implementation
// that reads its argument after it has returned is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeep = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeep = false;
#else
constexpr bool kKeep = true;
#endif
#else
constexpr bool kKeep = true;
#endif

// Arrays of at least this many bytes are read into a kept vector; a smaller one costs less
// in a vector of its own than the lock.
constexpr size_t kKeptFromBytes = 16 * 1024;
// What the library holds between calls: at most this many vectors, of at most this many
// bytes each. A vector that grew larger goes back to the heap after its call.
constexpr size_t kKeptVectors = 4;
constexpr size_t kKeptVectorBytes = 512 * 1024;

class KeptVectors {
 public:
  // The kept vector of length values if there is one, else the one kept last; an empty
  // one when none is kept.
  std::vector<int32_t> take(size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return {};
    size_t pick = count_ - 1;
    for (size_t i = 0; i < count_; ++i) {
      if (kept_[i].size() == length) {
        pick = i;
        break;
      }
    }
    std::vector<int32_t> taken = std::move(kept_[pick]);
    if (pick != count_ - 1) kept_[pick] = std::move(kept_[count_ - 1]);
    --count_;
    return taken;
  }

  void give(std::vector<int32_t> vector) {
    if (vector.capacity() > kKeptVectorBytes / sizeof(int32_t)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || count_ == kKeptVectors) return;
    kept_[count_++] = std::move(vector);
  }

  // The library is being unloaded (or the process ends): the kept vectors go, and none is
  // kept from here on.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (size_t i = 0; i < count_; ++i) std::vector<int32_t>().swap(kept_[i]);
    count_ = 0;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> kept_[kKeptVectors];  // the first count_ hold one
  size_t count_ = 0;
  bool closed_ = false;
};

// Made at the first large array and never destroyed, since a pool thread may still end a
// call while the process exits; emptied when the library is unloaded (Library.cpp).
std::atomic<KeptVectors*> gKeptVectors{nullptr};

KeptVectors& keptVectors() {
  static KeptVectors* const vectors = [] {
    auto* made = new KeptVectors;
    gKeptVectors.store(made, std::memory_order_release);
    return made;
  }();
  return *vectors;
}

}  // namespace

void releaseKeptIntegerVectors() {
  if (KeptVectors* vectors = gKeptVectors.load(std::memory_order_acquire)) vectors->close();
}

IntegerArgument::~IntegerArgument() {
  if (kept_) keptVectors().give(std::move(values_));
}

// A large array first takes a kept vector; then the value codec's allocator sizes it (and
// refuses a negative length, an absent array), as for any vector.
bool IntegerArgument::allocate(void* self, int32_t length, int32_t** buffer) {
  auto* argument = static_cast<IntegerArgument*>(self);
  if (kKeep && !argument->kept_ && length >= 0 &&
      static_cast<size_t>(length) >= kKeptFromBytes / sizeof(int32_t)) {
    argument->values_ = keptVectors().take(static_cast<size_t>(length));
    argument->kept_ = true;
  }
  return ::ndk::AParcel_stdVectorAllocator<int32_t>(&argument->values_, length, buffer);
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
