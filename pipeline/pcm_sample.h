// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading one sample of the integer PCM that inputs deliver: little-endian,
// 8-bit unsigned (128 is silence) or 16, 24 or 32-bit signed.

#include <cstdint>

namespace qm {

// The signed value of the sample at `p`, `Bytes` bytes wide: -2^(8*Bytes-1)
// up to 2^(8*Bytes-1) - 1 (an 8-bit sample u gives u - 128).
template <int32_t Bytes>
inline int32_t PcmSampleValue(const uint8_t* p) {
  static_assert(Bytes >= 1 && Bytes <= 4);
  if constexpr (Bytes == 1) {
    return static_cast<int32_t>(p[0]) - 128;
  } else if constexpr (Bytes == 2) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  } else if constexpr (Bytes == 3) {
    // Assembled in the top three bytes, then shifted down with its sign.
    return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                (static_cast<uint32_t>(p[2]) << 24)) >>
           8;
  } else {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
}

// 2^(1 - 8*Bytes): the factor that brings a sample to -1.0 .. 1.0. A power
// of two, so a product with it equals the quotient exactly.
template <int32_t Bytes>
inline constexpr float kPcmFullScaleInverse = 1.0f / static_cast<float>(1u << (8 * Bytes - 1));

}  // namespace qm
