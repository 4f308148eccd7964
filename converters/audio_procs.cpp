// SPDX-License-Identifier: GPL-3.0-or-later
#include "converters/audio_procs.h"

#include <cmath>
#include <vector>

namespace qm {

namespace {

// 2 pi and 4 pi to 11 decimals: the filters' response is defined with these
// values, so they are kept rather than replaced by exact pi.
constexpr long double kTwoPi = 6.28318530718L;
constexpr long double kFourPi = 12.56637061436L;

// Evaluated in extended precision: a window that should start at 0 then
// comes out within about 1e-20 of it instead of the 1e-17 double gives.
template <typename F>
void FillWindow(std::span<double> W, bool Symmetric, F&& shape) {
  const size_t n = W.size();
  if (n == 0) return;
  const long double d = Symmetric ? static_cast<long double>(n) - 1 : static_cast<long double>(n);
  for (size_t i = 0; i < n; ++i) {
    // A symmetric window of one point has no width; it passes its sample.
    const long double di = static_cast<long double>(i);
    W[i] = d == 0 ? 1.0 : static_cast<double>(shape(di * kTwoPi / d, di * kFourPi / d));
  }
}

}  // namespace

void FillHammingWindow(std::span<double> W, bool Symmetric) {
  FillWindow(W, Symmetric, [](long double t, long double) { return 0.54L - 0.46L * std::cos(t); });
}

void FillHannWindow(std::span<double> W, bool Symmetric) {
  FillWindow(W, Symmetric, [](long double t, long double) { return (1.0L - std::cos(t)) / 2.0L; });
}

void FillBlackmanWindow(std::span<double> W, bool Symmetric) {
  FillWindow(W, Symmetric,
             [](long double t, long double t2) { return 0.42L - 0.5L * std::cos(t) + 0.08L * std::cos(t2); });
}

void MakeLowPassKernel(std::span<double> K, TFilterWindowType Window, double Cutoff) {
  const size_t n = K.size();
  std::vector<double> w(n);
  switch (Window) {
    case fwHamming: FillHammingWindow(w, false); break;
    case fwHann: FillHannWindow(w, false); break;
    case fwBlackman: FillBlackmanWindow(w, false); break;
  }
  const double omega = static_cast<double>(kTwoPi) * Cutoff;
  const long half = static_cast<long>(n / 2);
  for (size_t i = 0; i < n; ++i) {
    const long d = static_cast<long>(i) - half;
    K[i] = d != 0 ? std::sin(omega * d) / d * w[i] : omega * w[i];
  }
  double sum = 0;
  for (double k : K) sum += k;
  for (double& k : K) k /= sum;
}

}  // namespace qm
