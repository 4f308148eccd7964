// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "converters/rate_filters.h"

namespace qm {
namespace {

using rate_filters::kTapCopies;

// The filter's definition, one sample at a time: the sum in tap order,
// then rounded (halves to even) and clipped.
std::vector<int16_t> Direct(const std::vector<double>& work, const std::vector<double>& taps, int width,
                            int channels, size_t samples) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < samples; ++i) {
    double a = 0;
    for (int t = 0; t < width; ++t) a += taps[kTapCopies * t] * work[i + static_cast<size_t>(t) * channels];
    out.push_back(static_cast<int16_t>(std::clamp(std::nearbyint(a), -32768.0, 32767.0)));
  }
  return out;
}

// Downsampling's definition: the newest frame first, from each kept frame.
std::vector<int16_t> DirectDown(const std::vector<double>& work, const std::vector<int32_t>& kept,
                                const std::vector<double>& taps, int width, int channels) {
  std::vector<int16_t> out;
  for (int32_t j : kept)
    for (int c = 0; c < channels; ++c) {
      double a = 0;
      for (int t = 0; t < width; ++t) a += taps[kTapCopies * t] * work[(j + width - 1 - t) * channels + c];
      out.push_back(static_cast<int16_t>(std::clamp(std::nearbyint(a), -32768.0, 32767.0)));
    }
  return out;
}

struct Width {
  const char* name;
  rate_filters::FilterFunction filter;
  rate_filters::DownFunction down;
};

std::vector<Width> Widths() {
  std::vector<Width> w = {{"portable", rate_filters::FilterUpPortable, rate_filters::FilterDownPortable}};
#if defined(__x86_64__)
  if (rate_filters::HasAvx2()) w.push_back({"avx2", rate_filters::FilterUpAvx2, rate_filters::FilterDownAvx2});
#endif
  return w;
}

// Full-scale values and taps of both signs up to 1: sums fall on both sides
// of the 16-bit range, so the clip is exercised.
struct Noise {
  uint32_t r = 99;
  int32_t Next() {
    r = r * 1664525u + 1013904223u;
    return static_cast<int32_t>(r >> 16) - 32768;
  }
  std::vector<double> Taps(int width) {
    std::vector<double> k;
    for (int t = 0; t < width; ++t) k.insert(k.end(), kTapCopies, Next() / 32768.0);
    return k;
  }
};

TEST(RateFilters, EveryVectorWidthGivesTheDirectSumForEveryLengthAndLayout) {
  // Lengths that end in each part of the loops: whole groups of vectors,
  // single vectors, single samples, and mixtures.
  const size_t lengths[] = {0, 1, 2, 3, 5, 15, 16, 17, 31, 32, 33, 35, 63, 64, 101};
  Noise noise;
  for (const Width& width : Widths()) {
    for (int channels : {1, 2}) {
      for (int taps : {2, 3, 30}) {
        for (size_t samples : lengths) {
          SCOPED_TRACE(testing::Message() << width.name << ", " << channels << " ch, " << taps << " taps, "
                                          << samples << " samples");
          std::vector<double> k = noise.Taps(taps);
          std::vector<double> work(samples + static_cast<size_t>(taps - 1) * channels);
          for (double& v : work) v = noise.Next();
          // Guard bytes after the output catch a write past its end.
          std::vector<uint8_t> out(2 * samples + 64, 0xA5);
          width.filter(work.data(), k.data(), taps, channels, out.data(), samples);
          std::vector<int16_t> got(samples);
          if (samples > 0) std::memcpy(got.data(), out.data(), 2 * samples);
          EXPECT_TRUE(got == Direct(work, k, taps, channels, samples));
          EXPECT_TRUE(std::all_of(out.begin() + static_cast<ptrdiff_t>(2 * samples), out.end(),
                                  [](uint8_t b) { return b == 0xA5; }));
        }
      }
    }
  }
}

TEST(RateFilters, EveryVectorWidthDownsamplesAsTheDirectSumAtTheKeptFrames) {
  Noise noise;
  for (const Width& width : Widths()) {
    for (int channels : {1, 2}) {
      for (int taps : {2, 30}) {
        // Kept frames at uneven steps, as a grid that does not divide gives;
        // counts that end in the grouped loop and in the single outputs.
        for (size_t outputs : {0, 1, 7, 8, 9, 16, 21}) {
          SCOPED_TRACE(testing::Message() << width.name << ", " << channels << " ch, " << taps << " taps, "
                                          << outputs << " outputs");
          std::vector<int32_t> kept;
          for (int32_t j = 0; kept.size() < outputs; j += 1 + (noise.Next() & 3)) kept.push_back(j);
          const int32_t frames = (kept.empty() ? 0 : kept.back() + 1) + taps - 1;
          std::vector<double> work(static_cast<size_t>(frames) * channels);
          for (double& v : work) v = noise.Next();
          std::vector<double> k = noise.Taps(taps);
          std::vector<uint8_t> out(2 * channels * outputs + 64, 0xA5);
          width.down(work.data(), kept.data(), outputs, k.data(), taps, channels, out.data());
          std::vector<int16_t> got(channels * outputs);
          if (outputs > 0) std::memcpy(got.data(), out.data(), 2 * got.size());
          EXPECT_TRUE(got == DirectDown(work, kept, k, taps, channels));
          EXPECT_TRUE(std::all_of(out.begin() + static_cast<ptrdiff_t>(2 * got.size()), out.end(),
                                  [](uint8_t b) { return b == 0xA5; }));
        }
      }
    }
  }
}

TEST(RateFilters, HalvesRoundToEvenAndTheRangeEndsClip) {
  // Two taps of one half: each output is the mean of two neighbours.
  const std::vector<double> k = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  std::vector<double> work = {0, 1, 2, 3, -1, -2, -3, 32767, 32768, 40000, -32768, -32769, -50000};
  // 36 samples so that every vector width reaches its grouped loop.
  while (work.size() < 37) work.push_back(5);
  const std::vector<int16_t> expected = {0, 2, 2, 1, -2, -2, 16382, 32767, 32767, 3616, -32768, -32768, -24998};
  for (const Width& width : Widths()) {
    SCOPED_TRACE(width.name);
    std::vector<uint8_t> out(2 * 36);
    width.filter(work.data(), k.data(), 2, 1, out.data(), 36);
    std::vector<int16_t> got(36);
    std::memcpy(got.data(), out.data(), out.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
  }
}

}  // namespace
}  // namespace qm
