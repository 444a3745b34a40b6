// Writes parcels by hand, including what the records' own writers never would: sizes
// chosen by the test, presence markers of 0, absent texts and arrays, elements that
// each say for themselves how they are written.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cfgsvr_test {

class RawParcel {
 public:
  using Writes = std::function<void(RawParcel&)>;

  RawParcel() : parcel_(AParcel_create()) {}

  AParcel* get() const { return parcel_.get(); }
  int32_t position() const { return AParcel_getDataPosition(get()); }
  // Back to the start, ready to be read.
  const AParcel* rewind() const {
    AParcel_setDataPosition(get(), 0);
    return get();
  }

  RawParcel& int32(int32_t value) {
    EXPECT_EQ(STATUS_OK, AParcel_writeInt32(get(), value));
    return *this;
  }
  RawParcel& int64(int64_t value) {
    EXPECT_EQ(STATUS_OK, AParcel_writeInt64(get(), value));
    return *this;
  }
  RawParcel& text(const std::string& value) {
    EXPECT_EQ(STATUS_OK,
              AParcel_writeString(get(), value.data(), static_cast<int32_t>(value.size())));
    return *this;
  }
  RawParcel& absentText() {
    EXPECT_EQ(STATUS_OK, AParcel_writeString(get(), nullptr, -1));
    return *this;
  }
  RawParcel& int32s(const std::vector<int32_t>& values) {
    EXPECT_EQ(STATUS_OK,
              AParcel_writeInt32Array(get(), values.data(), static_cast<int32_t>(values.size())));
    return *this;
  }
  RawParcel& absentInt32s() {
    EXPECT_EQ(STATUS_OK, AParcel_writeInt32Array(get(), nullptr, -1));
    return *this;
  }

  // Anything with a writer of its own, a record or a NativeHandle, behind a marker of 1.
  template <typename P>
  RawParcel& present(const P& value) {
    int32(1);
    EXPECT_EQ(STATUS_OK, value.writeToParcel(get()));
    return *this;
  }

  // A size field of exactly `size`, then whatever `fields` writes.
  RawParcel& sized(int32_t size, const Writes& fields) {
    int32(size);
    fields(*this);
    return *this;
  }
  // A size field covering what `fields` writes, as a writer of that revision would.
  RawParcel& framed(const Writes& fields) {
    const int32_t start = position();
    int32(0);
    fields(*this);
    const int32_t end = position();
    AParcel_setDataPosition(get(), start);
    int32(end - start);
    AParcel_setDataPosition(get(), end);
    return *this;
  }

  // Overwrites the 32-bit integer at `at`, a size field say, and returns to the end.
  RawParcel& patchInt32(int32_t at, int32_t value) {
    const int32_t end = position();
    AParcel_setDataPosition(get(), at);
    int32(value);
    AParcel_setDataPosition(get(), end);
    return *this;
  }

  // A vector of records whose elements are written by hand, marker included.
  RawParcel& elements(const std::vector<Writes>& each) {
    struct Context {
      RawParcel* self;
      const std::vector<Writes>* each;
    } context{this, &each};
    auto writeOne = [](AParcel*, const void* data, size_t index) -> binder_status_t {
      const auto* c = static_cast<const Context*>(data);
      (*c->each)[index](*c->self);
      return STATUS_OK;
    };
    EXPECT_EQ(STATUS_OK, AParcel_writeParcelableArray(get(), &context,
                                                      static_cast<int32_t>(each.size()), writeOne));
    return *this;
  }
  RawParcel& absentElements() {
    auto never = [](AParcel*, const void*, size_t) -> binder_status_t { return STATUS_OK; };
    EXPECT_EQ(STATUS_OK, AParcel_writeParcelableArray(get(), nullptr, -1, never));
    return *this;
  }

 private:
  ndk::ScopedAParcel parcel_;
};

// The next 32-bit integer at the parcel's position, or a value no test writes.
inline int32_t nextInt32(const AParcel* parcel) {
  int32_t value = -559038737;
  EXPECT_EQ(STATUS_OK, AParcel_readInt32(parcel, &value));
  return value;
}

// The 32-bit integer at `position`; the parcel's position is left where it was.
inline int32_t int32At(const AParcel* parcel, int32_t position) {
  const int32_t saved = AParcel_getDataPosition(parcel);
  AParcel_setDataPosition(parcel, position);
  const int32_t value = nextInt32(parcel);
  AParcel_setDataPosition(parcel, saved);
  return value;
}

}  // namespace cfgsvr_test
