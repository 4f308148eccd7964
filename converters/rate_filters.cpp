// SPDX-License-Identifier: GPL-3.0-or-later
// The rate converter's filter loops, in one vector width per processor
// family. Every width computes each output with the same operations in the
// same order, so the choice never changes a result.

#include "converters/rate_filters.h"

#include <cstring>

namespace qm::rate_filters {

namespace {

typedef double Lanes2 __attribute__((vector_size(16)));
typedef int32_t Ints2 __attribute__((vector_size(8)));

// Writes a vector of sums as 16-bit samples: clipped, then rounded halves
// to even, as RoundClip does one value. The rounded values are exact
// integers, so the conversions after them are exact. (The sums come by
// reference: a wide vector passed by value would change the calling
// convention between the widths.)
template <typename V, typename Ints>
__attribute__((always_inline)) inline void StoreClipped(uint8_t* out, const V& sums) {
  constexpr size_t kLanes = sizeof(V) / sizeof(double);
  constexpr double kRound = kRoundingBias;
  const V lo = V{} - 32768.0, hi = V{} + 32767.0;
  const V y = (sums < lo ? lo : sums > hi ? hi : sums) + kRound - kRound;
  const Ints n = __builtin_convertvector(y, Ints);
  int16_t s[kLanes];
  for (size_t l = 0; l < kLanes; ++l) s[l] = static_cast<int16_t>(n[l]);
  std::memcpy(out, s, sizeof s);
}

// The upsampling filter, gathered at the output rate. Sample i of the
// output (both channels interleaved, as in `w`) is the sum over t = 0 ..
// wd - 1, in that order, of k[t] * w[i + t * channels]: the oldest
// interpolated value first, as the values arrive. Neighbouring outputs read
// neighbouring doubles, so one vector holds several outputs, each computed
// exactly as alone; V sets the vector width.
template <typename V, typename Ints>
__attribute__((always_inline)) inline void GatherFilter(const double* w, const double* k, int32_t wd,
                                                        int32_t channels, uint8_t* out, size_t samples) {
  constexpr size_t L = sizeof(V) / sizeof(double);
  size_t i = 0;
  // Eight registers of sums share each load of a tap and each turn of the
  // loop.
  for (; i + 8 * L <= samples; i += 8 * L) {
    V a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{}, c, x0, x1, x2, x3, x4, x5, x6, x7;
    const double* p = w + i;
    for (int32_t t = 0; t < wd; ++t, p += channels) {
      std::memcpy(&c, k + kTapCopies * t, sizeof(V));
      std::memcpy(&x0, p, sizeof(V));
      std::memcpy(&x1, p + L, sizeof(V));
      std::memcpy(&x2, p + 2 * L, sizeof(V));
      std::memcpy(&x3, p + 3 * L, sizeof(V));
      std::memcpy(&x4, p + 4 * L, sizeof(V));
      std::memcpy(&x5, p + 5 * L, sizeof(V));
      std::memcpy(&x6, p + 6 * L, sizeof(V));
      std::memcpy(&x7, p + 7 * L, sizeof(V));
      a0 += c * x0;
      a1 += c * x1;
      a2 += c * x2;
      a3 += c * x3;
      a4 += c * x4;
      a5 += c * x5;
      a6 += c * x6;
      a7 += c * x7;
    }
    StoreClipped<V, Ints>(out + 2 * i, a0);
    StoreClipped<V, Ints>(out + 2 * (i + L), a1);
    StoreClipped<V, Ints>(out + 2 * (i + 2 * L), a2);
    StoreClipped<V, Ints>(out + 2 * (i + 3 * L), a3);
    StoreClipped<V, Ints>(out + 2 * (i + 4 * L), a4);
    StoreClipped<V, Ints>(out + 2 * (i + 5 * L), a5);
    StoreClipped<V, Ints>(out + 2 * (i + 6 * L), a6);
    StoreClipped<V, Ints>(out + 2 * (i + 7 * L), a7);
  }
  for (; i + L <= samples; i += L) {
    V a{}, c, x;
    const double* p = w + i;
    for (int32_t t = 0; t < wd; ++t, p += channels) {
      std::memcpy(&c, k + kTapCopies * t, sizeof(V));
      std::memcpy(&x, p, sizeof(V));
      a += c * x;
    }
    StoreClipped<V, Ints>(out + 2 * i, a);
  }
  for (; i < samples; ++i) {
    double a = 0;
    const double* p = w + i;
    for (int32_t t = 0; t < wd; ++t, p += channels) a += k[kTapCopies * t] * *p;
    const int16_t s = RoundClip(a);
    std::memcpy(out + 2 * i, &s, 2);
  }
}

// The downsampling filter at the kept source frames. Output frame j, for
// each channel, is the sum over t = 0 .. wd - 1, in that order, of k[t] *
// the frame wd - 1 - t after kept[j]: the newest source frame first. A
// vector holds whole frames of neighbouring outputs, gathered from their
// kept positions; eight outputs are summed per pass.
template <typename V, typename Ints, int Channels>
__attribute__((always_inline)) inline void GatherDown(const double* w, const int32_t* kept, size_t outputs,
                                                      const double* k, int32_t wd, uint8_t* out) {
  constexpr size_t L = sizeof(V) / sizeof(double);
  constexpr size_t kPerVector = L / Channels;  // outputs in one vector
  constexpr size_t kVectors = 8 / kPerVector;
  constexpr size_t kOutputs = kVectors * kPerVector;
  const size_t newest = static_cast<size_t>(wd - 1) * Channels;
  size_t j = 0;
  for (; j + kOutputs <= outputs; j += kOutputs) {
    const double* q[kOutputs];
#pragma GCC unroll 8
    for (size_t o = 0; o < kOutputs; ++o) q[o] = w + static_cast<size_t>(kept[j + o]) * Channels + newest;
    V a[kVectors] = {};
    for (int32_t t = 0; t < wd; ++t) {
      V c;
      std::memcpy(&c, k + kTapCopies * t, sizeof(V));
#pragma GCC unroll 8
      for (size_t g = 0; g < kVectors; ++g) {
        V x;
        if constexpr (L == 4 && Channels == 2) {
          // Two frames as two halves of the register: no trip through memory.
          Lanes2 lo, hi;
          std::memcpy(&lo, q[2 * g], sizeof lo);
          std::memcpy(&hi, q[2 * g + 1], sizeof hi);
          x = __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
        } else {
          double lanes[L];
#pragma GCC unroll 8
          for (size_t o = 0; o < kPerVector; ++o)
            std::memcpy(lanes + o * Channels, q[g * kPerVector + o], Channels * sizeof(double));
          std::memcpy(&x, lanes, sizeof(V));
        }
        a[g] += c * x;
      }
#pragma GCC unroll 8
      for (size_t o = 0; o < kOutputs; ++o) q[o] -= Channels;
    }
#pragma GCC unroll 8
    for (size_t g = 0; g < kVectors; ++g) StoreClipped<V, Ints>(out + 2 * Channels * (j + g * kPerVector), a[g]);
  }
  for (; j < outputs; ++j) {
    for (int c = 0; c < Channels; ++c) {
      const double* x = w + static_cast<size_t>(kept[j]) * Channels + newest + c;
      double a = 0;
      for (int32_t t = 0; t < wd; ++t, x -= Channels) a += k[kTapCopies * t] * *x;
      const int16_t s = RoundClip(a);
      std::memcpy(out + 2 * (Channels * j + c), &s, 2);
    }
  }
}


}  // namespace

void FilterUpPortable(const double* w, const double* krev, int32_t wd, int32_t channels, uint8_t* out,
                      size_t samples) {
  GatherFilter<Lanes2, Ints2>(w, krev, wd, channels, out, samples);
}

void FilterDownPortable(const double* w, const int32_t* kept, size_t outputs, const double* taps, int32_t wd,
                        int32_t channels, uint8_t* out) {
  if (channels == 1)
    GatherDown<Lanes2, Ints2, 1>(w, kept, outputs, taps, wd, out);
  else
    GatherDown<Lanes2, Ints2, 2>(w, kept, outputs, taps, wd, out);
}

#if defined(__x86_64__)
// Four outputs per register where the processor has AVX2. Multiplies and
// adds stay separate instructions, so the results are those of the
// portable loop bit for bit.
typedef double Lanes4 __attribute__((vector_size(32)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

__attribute__((target("avx2"))) void FilterUpAvx2(const double* w, const double* krev, int32_t wd,
                                                  int32_t channels, uint8_t* out, size_t samples) {
  GatherFilter<Lanes4, Ints4>(w, krev, wd, channels, out, samples);
}

__attribute__((target("avx2"))) void FilterDownAvx2(const double* w, const int32_t* kept, size_t outputs,
                                                    const double* taps, int32_t wd, int32_t channels, uint8_t* out) {
  if (channels == 1)
    GatherDown<Lanes4, Ints4, 1>(w, kept, outputs, taps, wd, out);
  else
    GatherDown<Lanes4, Ints4, 2>(w, kept, outputs, taps, wd, out);
}
#endif

bool HasAvx2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

FilterFunction BestFilterUp() {
#if defined(__x86_64__)
  if (HasAvx2()) return FilterUpAvx2;
#endif
  return FilterUpPortable;
}

DownFunction BestFilterDown() {
#if defined(__x86_64__)
  if (HasAvx2()) return FilterDownAvx2;
#endif
  return FilterDownPortable;
}

}  // namespace qm::rate_filters
