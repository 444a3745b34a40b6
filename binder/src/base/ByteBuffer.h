// Buffers of bytes for parcels and the messages received into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace binder_host::internal {

// A byte vector whose growth leaves the new bytes as they are (every byte a parcel claims
// is written by the write that claims it, so zeroing first would only double the work of
// a large write), and whose resize within its capacity is a store of the size, inline on
// every write. It may start on storage of its owner's, which it never frees and which is
// never to be kept beyond the owner: it moves to memory of its own when it grows.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Empty, on capacity bytes of its owner's storage.
  ByteBuffer(uint8_t* storage, size_t capacity)
      : data_(storage), capacity_(capacity), owned_(false) {}
  ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    ByteBuffer(std::move(other)).swap(*this);
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() {
    if (owned_ && data_ != nullptr) ::operator delete(data_);
  }
  // False for a buffer on its owner's storage: not to be kept once the owner goes.
  bool ownsStorage() const { return owned_; }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  void clear() { size_ = 0; }
  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(owned_, other.owned_);
  }
  // Throw std::bad_alloc, as a vector's would; the bytes held so far are kept.
  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }
  void resize(size_t n) {
    if (n > capacity_) grow(n);
    size_ = n;
  }

 private:
  void grow(size_t n) {
    auto* bigger = static_cast<uint8_t*>(::operator new(n));
    if (size_ > 0) std::memcpy(bigger, data_, size_);
    if (owned_) ::operator delete(data_);
    data_ = bigger;
    capacity_ = n;
    owned_ = true;
  }
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool owned_ = true;
};

}  // namespace binder_host::internal
