// The state of a banner, as the banner registry reports it. It travels as a signed 32-bit
// integer, and a value that no enumerator names passes through unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

enum class BannerStatus : int32_t {
  NONE = 0,
  SHOWN = 1,
  HIDDEN = 2,
  CLICKED = 3,
  DISMISSED = 4,
};

// The enumerator's name, or the number for a value that no enumerator names.
inline std::string toString(BannerStatus status) {
  switch (status) {
    case BannerStatus::NONE:
      return "NONE";
    case BannerStatus::SHOWN:
      return "SHOWN";
    case BannerStatus::HIDDEN:
      return "HIDDEN";
    case BannerStatus::CLICKED:
      return "CLICKED";
    case BannerStatus::DISMISSED:
      return "DISMISSED";
  }
  return std::to_string(static_cast<int32_t>(status));
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
