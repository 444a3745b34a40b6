// The byte order of everything the runtime puts on the wire and in a parcel.
#pragma once

#include <cstdint>
#include <cstring>

namespace binder_host::internal {

// One unaligned load or store each on a little-endian machine: a loop of byte shifts is
// not always merged into one by the compiler (a header decode took 140 instructions).
inline uint32_t toLe32(uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(v);
#else
  return v;
#endif
}
inline void storeLe32(uint8_t* p, uint32_t v) {
  v = toLe32(v);
  std::memcpy(p, &v, sizeof v);
}
inline uint32_t loadLe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return toLe32(v);
}
inline void storeLe64(uint8_t* p, uint64_t v) {
  storeLe32(p, static_cast<uint32_t>(v));
  storeLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint64_t loadLe64(const uint8_t* p) {
  return uint64_t{loadLe32(p)} | uint64_t{loadLe32(p + 4)} << 32;
}

}  // namespace binder_host::internal
