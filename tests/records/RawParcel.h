// Writes parcels by hand (see ParcelWriter), including what the records' own writers never
// would: sizes chosen by the test, presence markers of 0, absent texts and arrays, elements
// that each say for themselves how they are written.
#pragma once

#include <ParcelWriter.h>
#include <android/binder_parcel.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace cfgsvr_test {

class RawParcel : public ParcelWriter<RawParcel> {
 public:
  RawParcel() = default;

  AParcel* get() const { return parcel(); }
  // Back to the start, ready to be read.
  const AParcel* rewind() const {
    AParcel_setDataPosition(get(), 0);
    return get();
  }

  // A size field of exactly `size`, then whatever `fields` writes.
  RawParcel& sized(int32_t size, const Writes& fields) {
    int32(size);
    fields(*this);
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
  RawParcel& absentElements() { return hollowArray(-1); }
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
