// Writes a parcel item by item, including what no writer of ours would put into it:
// absent texts and arrays, presence markers other than 1, arrays that announce elements
// they do not hold, frames around fields the test chooses. The parcel is a new one or a
// request to a binder; the classes that derive from ParcelWriter read, rewind or send it.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace cfgsvr_test {

// Writes an array that announces count elements and holds none of them; count -1 is an
// absent array.
inline void writeHollowArray(AParcel* parcel, int32_t count) {
  EXPECT_EQ(STATUS_OK,
            AParcel_writeParcelableArray(
                parcel, nullptr, count,
                [](AParcel*, const void*, size_t) -> binder_status_t { return STATUS_OK; }));
}

// Every write is expected to succeed. Self is the derived class: each write returns it, so
// that writes chain and end in what the derived class adds.
template <typename Self>
class ParcelWriter {
 public:
  using Writes = std::function<void(Self&)>;
  static constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

  AParcel* parcel() const { return parcel_.get(); }
  int32_t position() const { return AParcel_getDataPosition(parcel()); }

  Self& int32(int32_t value) { return check(AParcel_writeInt32(parcel(), value)); }
  Self& int64(int64_t value) { return check(AParcel_writeInt64(parcel(), value)); }
  Self& text(const std::string& value) {
    return check(AParcel_writeString(parcel(), value.data(), static_cast<int32_t>(value.size())));
  }
  // An absent text: length -1, which no writer of ours produces.
  Self& absentText() { return check(AParcel_writeString(parcel(), nullptr, -1)); }
  Self& int32Array(const std::vector<int32_t>& values) {
    return check(
        AParcel_writeInt32Array(parcel(), values.data(), static_cast<int32_t>(values.size())));
  }
  Self& absentInt32Array() { return check(AParcel_writeInt32Array(parcel(), nullptr, -1)); }
  Self& strongBinder(const ndk::SpAIBinder& binder) {
    return check(AParcel_writeStrongBinder(parcel(), binder.get()));
  }

  // Anything with a writer of its own, a record or a NativeHandle, behind the given
  // presence marker; marker 0 writes the marker alone.
  template <typename R>
  Self& record(const R& value, int32_t marker = 1) {
    int32(marker);
    if (marker == 0) return self();
    return check(value.writeToParcel(parcel()));
  }

  // A vector of records written element by element, each behind marker 1, after a count
  // of its own.
  template <typename R>
  Self& recordArray(const std::vector<R>& values) {
    int32(static_cast<int32_t>(values.size()));
    for (const R& value : values) record(value);
    return self();
  }

  // A vector of records whose element at index has the given presence marker instead of
  // 1 (marker 0: no record follows it). The count comes from the platform's array writer.
  template <typename R>
  Self& array(const std::vector<R>& values, size_t index = kNoIndex, int32_t marker = 1) {
    writeArray(parcel(), values, index, marker);
    return self();
  }
  template <typename R>
  static void writeArray(AParcel* parcel, const std::vector<R>& values, size_t index = kNoIndex,
                         int32_t marker = 1) {
    ArrayWithMarker<R> arg{&values, index, marker};
    EXPECT_EQ(STATUS_OK,
              AParcel_writeParcelableArray(parcel, &arg, static_cast<int32_t>(values.size()),
                                           &ArrayWithMarker<R>::writeElement));
  }

  // An array that announces count elements and holds none of them.
  Self& hollowArray(int32_t count) {
    writeHollowArray(parcel(), count);
    return self();
  }

  // A record framed by hand: a size field counting itself, then whatever fields writes.
  Self& framed(const Writes& fields) {
    const int32_t start = position();
    int32(0);
    fields(self());
    const int32_t end = position();
    EXPECT_EQ(STATUS_OK, AParcel_setDataPosition(parcel(), start));
    int32(end - start);
    EXPECT_EQ(STATUS_OK, AParcel_setDataPosition(parcel(), end));
    return self();
  }

 protected:
  // A new empty parcel.
  ParcelWriter() : parcel_(AParcel_create()) {}
  // A request to target, its interface header written.
  explicit ParcelWriter(const ndk::SpAIBinder& target) {
    expectOk(AIBinder_prepareTransaction(target.get(), parcel_.getR()));
  }

  ndk::ScopedAParcel parcel_;

 private:
  Self& self() { return static_cast<Self&>(*this); }
  static void expectOk(binder_status_t status) {
    EXPECT_EQ(STATUS_OK, status) << "a raw item could not be written";
  }
  Self& check(binder_status_t status) {
    expectOk(status);
    return self();
  }

  template <typename R>
  struct ArrayWithMarker {
    const std::vector<R>* values;
    size_t index;
    int32_t marker;

    static binder_status_t writeElement(AParcel* parcel, const void* data, size_t i) {
      const auto* arg = static_cast<const ArrayWithMarker*>(data);
      const int32_t marker = i == arg->index ? arg->marker : 1;
      if (binder_status_t s = AParcel_writeInt32(parcel, marker); s != STATUS_OK) return s;
      if (marker == 0) return STATUS_OK;
      return (*arg->values)[i].writeToParcel(parcel);
    }
  };
};

}  // namespace cfgsvr_test
