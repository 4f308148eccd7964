// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measuring tones as an audio engineer would: a sine fitted at a known
// frequency (its level, and everything else as noise and distortion), the
// level at one frequency (a windowed Goertzel filter) and the strongest
// spur left once the tone is taken out (a windowed spectrum).

#include <cstdint>
#include <span>
#include <vector>

namespace qm::test {

// Samples of one channel at full scale 1.0, from interleaved 16-bit PCM.
std::vector<double> Channel(std::span<const int16_t> pcm, int channels, int channel);
// A sine of `amplitude` (full scale 1.0) at `hz`, interleaved 16-bit PCM
// with every channel alike, rounded to the nearest value.
std::vector<int16_t> ToneS16(double hz, double amplitude, int sampleRate, int channels, int64_t frames);

struct TToneFit {
  double Amplitude = 0;     // of the fitted sine
  double NoiseRms = 0;      // of what is left once the sine and the offset are taken out
  std::vector<double> Rest; // what is left, sample by sample
};
// The least-squares sine (and offset) at `cyclesPerSample` over `x`.
TToneFit FitTone(std::span<const double> x, double cyclesPerSample);

// The amplitude at `cyclesPerSample`, through a Hann-windowed Goertzel filter
// (a sine of amplitude A reads A).
double LevelAt(std::span<const double> x, double cyclesPerSample);

// The amplitude of the strongest component of `x` over a Hann-windowed
// spectrum of the largest power of two of its samples.
double StrongestComponent(std::span<const double> x);

// 20 log10(ratio).
double Db(double ratio);

}  // namespace qm::test
