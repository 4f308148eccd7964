// SPDX-License-Identifier: GPL-3.0-or-later
#include "converters/audio_procs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace qm {
namespace {

using FillFn = void (*)(std::span<double>, bool);

TEST(AudioProcs, WindowsStartAndPeakWhereTheirShapeSays) {
  struct Case {
    const char* name;
    FillFn fill;
    double first;      // W[0]
    double tolerance;  // how close W[0] must be
  } cases[] = {
      {"Hamming", FillHammingWindow, 0.08, 1e-12},
      {"Hann", FillHannWindow, 0.0, 0.0},  // exactly 0
      // 0.42 - 0.5 + 0.08 is not exactly 0 in binary; it must still be
      // negligible, not the 1e-17 of a double-precision evaluation.
      {"Blackman", FillBlackmanWindow, 0.0, 1e-18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> periodic(30), symmetric(31);
    c.fill(periodic, false);
    c.fill(symmetric, true);
    EXPECT_NEAR(periodic[0], c.first, c.tolerance);
    // Periodic: divisor n, so the peak (1.0) sits at n/2 and the last value
    // is not the first. Symmetric: divisor n - 1, both ends equal.
    EXPECT_NEAR(periodic[15], 1.0, 1e-12);
    EXPECT_GT(periodic[29], periodic[0]);
    EXPECT_NEAR(symmetric[30], symmetric[0], 1e-12);
    EXPECT_NEAR(symmetric[15], 1.0, 1e-12);
    for (int i = 1; i < 15; ++i) EXPECT_NEAR(periodic[i], periodic[30 - i], 1e-12) << i;
  }
}

TEST(AudioProcs, DegenerateWindowLengthsAreSafe) {
  std::vector<double> none, one(1);
  FillBlackmanWindow(none, true);
  FillHannWindow(one, true);  // divisor 0
  EXPECT_EQ(one[0], 1.0);
  FillHannWindow(one, false);
  EXPECT_EQ(one[0], 0.0);
}

TEST(AudioProcs, LowPassKernelHasUnitGainAndItsCentreAtHalfTheLength) {
  for (TFilterWindowType window : {fwHamming, fwHann, fwBlackman}) {
    for (int n : {2, 7, 30, 31, 64}) {
      SCOPED_TRACE(testing::Message() << "window " << window << " taps " << n);
      std::vector<double> k(static_cast<size_t>(n));
      MakeLowPassKernel(k, window, 0.1);
      EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-12);
      EXPECT_EQ(std::max_element(k.begin(), k.end()) - k.begin(), n / 2);
      // Even lengths are symmetric about the centre tap (the window is periodic).
      if (n % 2 == 0) {
        for (int d = 1; n / 2 + d < n; ++d) EXPECT_NEAR(k[n / 2 - d], k[n / 2 + d], 1e-12) << d;
      }
    }
  }
  // Hann's first tap is exactly 0; Hamming's is not (at a cutoff where the
  // sinc itself is not 0 there: at 0.1 it is, 15 taps from the centre).
  std::vector<double> hann(30), hamming(30);
  MakeLowPassKernel(hann, fwHann, 0.12);
  MakeLowPassKernel(hamming, fwHamming, 0.12);
  EXPECT_EQ(hann[0], 0.0);
  EXPECT_GT(std::abs(hamming[0]), 1e-4);
}

TEST(AudioProcs, LowPassKernelPassesBelowAndStopsAboveItsCutoff) {
  // Magnitude of the response at f cycles per sample.
  auto gain = [](const std::vector<double>& k, double f) {
    double re = 0, im = 0;
    for (size_t i = 0; i < k.size(); ++i) {
      re += k[i] * std::cos(2 * M_PI * f * i);
      im -= k[i] * std::sin(2 * M_PI * f * i);
    }
    return std::hypot(re, im);
  };
  std::vector<double> k(30);
  MakeLowPassKernel(k, fwBlackman, 0.1);
  EXPECT_NEAR(gain(k, 0.02), 1.0, 0.01);
  EXPECT_LT(gain(k, 0.25), 0.01);
  EXPECT_LT(gain(k, 0.45), 0.01);
}

}  // namespace
}  // namespace qm
