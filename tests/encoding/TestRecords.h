// Small records for the codec tests, framed like the package's own records. Sample notes
// the order in which instances are written and destroyed, when a test asks it to.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <android/binder_parcel_utils.h>
#include <cfgsvr/RecordFraming.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cfgsvr_test {

struct Sample {
  int32_t value = 0;
  std::string text;
  aidl::android::hardware::common::NativeHandle handle;

  // When set, each write appends value to *written and each destruction to *destroyed.
  static std::vector<int32_t>* written;
  static std::vector<int32_t>* destroyed;

  Sample() = default;
  explicit Sample(int32_t v, std::string t = {}) : value(v), text(std::move(t)) {}
  Sample(Sample&&) noexcept = default;
  Sample& operator=(Sample&&) noexcept = default;
  ~Sample() {
    if (destroyed != nullptr) destroyed->push_back(value);
  }

  binder_status_t writeToParcel(AParcel* parcel) const {
    if (written != nullptr) written->push_back(value);
    return aidl::vendor::tarvic::hardware::camera::cfgsvr::internal::writeRecord(parcel, value,
                                                                                 text, handle);
  }
  binder_status_t readFromParcel(const AParcel* parcel) {
    return aidl::vendor::tarvic::hardware::camera::cfgsvr::internal::readRecord(parcel, &value,
                                                                                &text, &handle);
  }
  bool operator==(const Sample& o) const {
    return value == o.value && text == o.text && handle == o.handle;
  }
};

inline std::vector<int32_t>* Sample::written = nullptr;
inline std::vector<int32_t>* Sample::destroyed = nullptr;

}  // namespace cfgsvr_test
