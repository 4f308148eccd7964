// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 16-bit little-endian samples in byte buffers, as the WAV reader and
// writer hold them. memcpy keeps the accesses free of alignment and
// aliasing faults and compiles to a single load or store.

#include <bit>
#include <cstdint>
#include <cstring>

namespace qm {

inline int16_t LoadS16(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
  }
}

inline void StoreS16(uint8_t* p, int32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace qm
