// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tone_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace qm::test {

// Turns 16-bit PCM into figures a test can hold against a limit, and makes pure tones to feed in.
// One channel, scaled so that -32768 becomes -1.0, goes to FitTone, whose Rest can be passed to
// StrongestComponent to find the largest spur; LevelAt reads a single frequency without a fit.
// Frequencies are in cycles per sample, so 1000 Hz at 48000 Hz is 1000.0 / 48000.
std::vector<double> Channel(std::span<const int16_t> pcm, int channels, int channel) {
  std::vector<double> x;
  x.reserve(pcm.size() / static_cast<size_t>(channels));
  for (size_t i = static_cast<size_t>(channel); i < pcm.size(); i += static_cast<size_t>(channels))
    x.push_back(pcm[i] / 32768.0);
  return x;
}

std::vector<int16_t> ToneS16(double hz, double amplitude, int sampleRate, int channels, int64_t frames) {
  std::vector<int16_t> s;
  s.reserve(static_cast<size_t>(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    const double v = amplitude * 32768.0 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate);
    // Amplitude 1.0 peaks at 32768, one more than int16_t holds; the clamp makes it 32767 instead
    // of letting the cast go wrong.
    for (int c = 0; c < channels; ++c) s.push_back(static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0)));
  }
  return s;
}

TToneFit FitTone(std::span<const double> x, double cyclesPerSample) {
  // Normal equations of x ~ a cos + b sin + c, solved by Cramer's rule.
  const double w = 2 * std::numbers::pi * cyclesPerSample;
  double m[3][3] = {}, v[3] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    const double f[3] = {std::cos(w * static_cast<double>(i)), std::sin(w * static_cast<double>(i)), 1.0};
    for (int r = 0; r < 3; ++r) {
      v[r] += f[r] * x[i];
      for (int c = 0; c < 3; ++c) m[r][c] += f[r] * f[c];
    }
  }
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  double coef[3];
  for (int k = 0; k < 3; ++k) {
    double t[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t[r][c] = c == k ? v[r] : m[r][c];
    // Column k of the matrix has been replaced by the right-hand side, so this ratio of
    // determinants is the k-th unknown: cosine, sine, then offset.
    coef[k] = det(t) / d;
  }
  TToneFit fit;
  // The two parts are a quarter cycle apart, so the level does not depend on phase: coefficients 3
  // and 4 give 5.
  fit.Amplitude = std::hypot(coef[0], coef[1]);
  double power = 0;
  fit.Rest.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double model =
        coef[0] * std::cos(w * static_cast<double>(i)) + coef[1] * std::sin(w * static_cast<double>(i)) + coef[2];
    fit.Rest[i] = x[i] - model;
    power += fit.Rest[i] * fit.Rest[i];
  }
  fit.NoiseRms = x.empty() ? 0 : std::sqrt(power / static_cast<double>(x.size()));
  return fit;
}

namespace {
// Dividing by n rather than n - 1 makes the window periodic: for n = 4 the weights are 0, 0.5, 1,
// 0.5.
double Hann(size_t i, size_t n) { return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)); }
}  // namespace

double LevelAt(std::span<const double> x, double cyclesPerSample) {
  const double w = 2 * std::numbers::pi * cyclesPerSample, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0, gain = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double h = Hann(i, x.size());
    gain += h;
    const double s0 = x[i] * h + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  // Rounding can push a power near zero slightly negative, hence the max. A sine of amplitude A
  // comes out as about A * gain / 2, which the factor 2 / gain undoes.
  return gain > 0 ? 2 * std::sqrt(std::max(power, 0.0)) / gain : 0;
}

double StrongestComponent(std::span<const double> x) {
  // Samples past the largest power of two are ignored: 5000 samples are measured over the first
  // 4096.
  size_t n = 1;
  while (n * 2 <= x.size()) n *= 2;
  std::vector<std::complex<double>> a(n);
  double gain = 0;
  for (size_t i = 0; i < n; ++i) {
    const double h = Hann(i, n);
    gain += h;
    a[i] = x[i] * h;
  }
  // Iterative radix-2 transform.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // j is i with its bits reversed, and the test swaps each pair once: for n = 8, 1 (001) trades
    // places with 4 (100).
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> t = 1;
      for (size_t k = 0; k < len / 2; ++k, t *= step) {
        const auto u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  double best = 0;
  // Bin 0 is the offset, and for real input the upper half mirrors the lower, so neither is
  // searched.
  for (size_t i = 1; i < n / 2; ++i) best = std::max(best, std::abs(a[i]));
  return gain > 0 ? 2 * best / gain : 0;
}

// The floor keeps silence finite: a ratio of 0 reads -600 dB rather than minus infinity.
double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-30)); }

}  // namespace qm::test
