// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sample codings the reader turns into integer PCM as it delivers them:
// IEEE float (32 and 64 bits) into 32-bit signed integers, scaled by 2^31
// and clipped, and G.711 A-law and mu-law into 16-bit signed integers.
// Integer PCM needs no decoding: it is delivered as stored.

#include <array>
#include <cstdint>
#include <cstring>

#include "pipeline/pcm_sample.h"

namespace qm::wav {

// A G.711 code to its 16-bit linear value (the codes are stored inverted
// in part, as the standard fixes).
constexpr int16_t ALawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  const int exponent = (a >> 4) & 7;
  int mantissa = a & 0x0F;
  int value = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
  return static_cast<int16_t>((a & 0x80) ? value : -value);
}

constexpr int16_t MuLawToLinear(uint8_t code) {
  const int u = ~code & 0xFF;
  const int exponent = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  const int value = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -value : value);
}

template <int16_t (*Decode)(uint8_t)>
constexpr std::array<int16_t, 256> MakeG711Table() {
  std::array<int16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = Decode(static_cast<uint8_t>(i));
  return t;
}

inline constexpr std::array<int16_t, 256> kALawTable = MakeG711Table<ALawToLinear>();
inline constexpr std::array<int16_t, 256> kMuLawTable = MakeG711Table<MuLawToLinear>();

// `count` G.711 codes to 16-bit little-endian samples.
inline void DecodeG711(const std::array<int16_t, 256>& table, const uint8_t* in, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int16_t v = table[in[i]];
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
}

// Float samples to 32-bit integers: scaled by 2^31 and clipped to the
// integer range (for 32-bit floats to the largest float below 2^31, which
// a 24-bit mantissa cannot tell from full scale); not-a-number is silence.
// Written without branches so that the loops vectorise: float input must
// read as fast as integer input.
template <typename F>
inline int32_t FloatToS32(F f) {
  constexpr F kLow = static_cast<F>(-2147483648.0);
  constexpr F kHigh = sizeof(F) == 4 ? static_cast<F>(2147483520.0) : static_cast<F>(2147483647.0);
  F x = f * static_cast<F>(2147483648.0);
  x = x == x ? x : F(0);
  x = x < kLow ? kLow : x;
  x = x > kHigh ? kHigh : x;
  return static_cast<int32_t>(x);
}

// `count` little-endian floats of type F (float or double) to 32-bit
// little-endian integers. For float, in and out may be the same buffer.
template <typename F>
QM_VECTORISE inline void DecodeFloat(const uint8_t* in, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    F f;
    std::memcpy(&f, in + i * sizeof(F), sizeof(F));
    const int32_t v = FloatToS32(f);
    std::memcpy(out + 4 * i, &v, 4);
  }
}

}  // namespace qm::wav
