// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading one sample of the integer PCM that inputs deliver: little-endian,
// 8-bit unsigned (128 is silence) or 16, 24 or 32-bit signed; and the byte
// order and sign changes that bring stored samples to that form.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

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

// GCC's -O2 does not vectorise loops that need a remainder loop; the sample
// loops below are worth it (float and big-endian input read at about half
// the speed otherwise). Clang
// vectorises at -O2 and has no such attribute.
#if defined(__GNUC__) && !defined(__clang__)
#define QM_VECTORISE [[gnu::optimize("tree-vectorize")]]
#else
#define QM_VECTORISE
#endif

inline uint16_t ByteSwapped(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t ByteSwapped(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t ByteSwapped(uint64_t v) { return __builtin_bswap64(v); }

// Reverses the bytes of each `Width`-byte sample of `bytes` (a trailing
// partial sample is left as it is).
template <size_t Width>
QM_VECTORISE inline void SwapEachSample(uint8_t* p, size_t bytes) {
  for (size_t i = 0; i + Width <= bytes; i += Width) {
    if constexpr (Width == 3) {
      std::swap(p[i], p[i + 2]);
    } else {
      using TWord = std::conditional_t<Width == 2, uint16_t, std::conditional_t<Width == 4, uint32_t, uint64_t>>;
      static_assert(sizeof(TWord) == Width, "a sample is 2, 3, 4 or 8 bytes");
      TWord v;
      std::memcpy(&v, p + i, Width);
      v = ByteSwapped(v);
      std::memcpy(p + i, &v, Width);
    }
  }
}

// Reverses the bytes of each `width`-byte sample of `bytes` (a whole number
// of samples): big-endian storage into the little-endian order every
// decoder takes.
inline void SwapSampleBytes(uint8_t* p, size_t bytes, size_t width) {
  switch (width) {
    case 2: SwapEachSample<2>(p, bytes); break;
    case 3: SwapEachSample<3>(p, bytes); break;
    case 4: SwapEachSample<4>(p, bytes); break;
    case 8: SwapEachSample<8>(p, bytes); break;
    default: break;
  }
}

// Signed 8-bit samples into the unsigned ones of a WAV file (128 is silence).
inline void FlipSignBits(uint8_t* p, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) p[i] ^= 0x80;
}

}  // namespace qm
