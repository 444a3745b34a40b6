// Independent copies of field values: every descriptor is duplicated, so the copy outlives
// the original and closes only its own; everything else is copied.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

template <typename T, typename = void>
struct HasDup : std::false_type {};
template <typename T>
struct HasDup<T, std::void_t<decltype(std::declval<const T&>().dup())>> : std::true_type {};

template <typename T>
T dupValue(const T& value);

template <typename T>
std::vector<T> dupVector(const std::vector<T>& values) {
  if constexpr (HasDup<T>::value) {
    std::vector<T> copies;
    copies.reserve(values.size());
    for (const T& value : values) copies.push_back(value.dup());
    return copies;
  } else {
    return values;
  }
}

template <typename T>
struct IsStdVector : std::false_type {};
template <typename T>
struct IsStdVector<std::vector<T>> : std::true_type {};

// A NativeHandle, and a record that owns descriptors, by its dup(); a vector element by
// element when its elements have one; any other value by copy.
template <typename T>
T dupValue(const T& value) {
  if constexpr (HasDup<T>::value) {
    return value.dup();
  } else if constexpr (IsStdVector<T>::value) {
    return dupVector(value);
  } else {
    return value;
  }
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
