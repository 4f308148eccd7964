// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rate converter's filter loops, apart so that each vector width can be
// checked against the others.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qm::rate_filters {

// 1.5 * 2^52: adding and subtracting it rounds a double well inside +-2^51
// to an integer in the FPU's default mode (to nearest, halves to even),
// without a library call.
inline constexpr double kRoundingBias = 6755399441055744.0;

// Nearest integer, halves to even, clipped to the 16-bit range. The clip
// comes first, so the value is small enough for the bias.
inline int16_t RoundClip(double y) {
  y = std::clamp(y, -32768.0, 32767.0);
  return static_cast<int16_t>((y + kRoundingBias) - kRoundingBias);
}

// Each tap of a filter's kernel is stored this many times in a row, so that
// a vector register of it is one load.
inline constexpr size_t kTapCopies = 4;

// The upsampling filter over `work` (interleaved doubles, `channels` per
// frame): output sample i is the sum over t = 0 .. width - 1, in that order,
// of taps[kTapCopies * t] * work[i + t * channels], clipped and rounded
// (halves to even), written to `out` as 16-bit little-endian. `work` holds
// samples + (width - 1) * channels values.
using FilterFunction = void (*)(const double* work, const double* taps, int32_t width, int32_t channels,
                                uint8_t* out, size_t samples);

// Two doubles per vector: any processor.
void FilterUpPortable(const double* work, const double* taps, int32_t width, int32_t channels, uint8_t* out,
                      size_t samples);
#if defined(__x86_64__)
// Four doubles per vector; call only where HasAvx2().
void FilterUpAvx2(const double* work, const double* taps, int32_t width, int32_t channels, uint8_t* out,
                  size_t samples);
#endif

// The downsampling filter at the kept source frames: for output frame j and
// each channel c, the sum over t = 0 .. width - 1, in that order, of
// taps[kTapCopies * t] * work[(kept[j] + width - 1 - t) * channels + c],
// clipped and rounded as above, written to `out` frame by frame.
using DownFunction = void (*)(const double* work, const int32_t* kept, size_t outputs, const double* taps,
                              int32_t width, int32_t channels, uint8_t* out);
void FilterDownPortable(const double* work, const int32_t* kept, size_t outputs, const double* taps, int32_t width,
                        int32_t channels, uint8_t* out);
#if defined(__x86_64__)
void FilterDownAvx2(const double* work, const int32_t* kept, size_t outputs, const double* taps, int32_t width,
                    int32_t channels, uint8_t* out);
#endif

bool HasAvx2();
// The widest of the above this processor runs.
FilterFunction BestFilterUp();
DownFunction BestFilterDown();

}  // namespace qm::rate_filters
