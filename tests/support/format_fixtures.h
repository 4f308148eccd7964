// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// WAV files of every sample coding people have, made by the real tools, and
// the measures the converters' outputs are judged by: a reference decode by
// sox, a decode by ffmpeg at float resolution, correlation and the level of
// one tone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qm::test {

// A sample coding as sox writes it.
struct TSampleCoding {
  const char* name;
  const char* encoding;  // sox -e
  int bits;              // sox -b
  const char* codec;     // ffmpeg's name for it
};

inline const std::vector<TSampleCoding> kSampleCodings = {
    {"8-bit", "unsigned-integer", 8, "pcm_u8"},   {"16-bit", "signed-integer", 16, "pcm_s16le"},
    {"24-bit", "signed-integer", 24, "pcm_s24le"}, {"32-bit", "signed-integer", 32, "pcm_s32le"},
    {"float", "floating-point", 32, "pcm_f32le"},  {"double", "floating-point", 64, "pcm_f64le"},
    {"A-law", "a-law", 8, "pcm_alaw"},             {"mu-law", "u-law", 8, "pcm_mulaw"},
};

// A channel layout of the fixtures. sox names 5.1 with rear surrounds;
// ffmpeg's files name side surrounds, the layout most editors write.
struct TLayout {
  const char* name;
  int channels;
  const char* ffmpegLayout;  // rewritten by ffmpeg naming this layout; nullptr: as sox writes it
};

inline const std::vector<TLayout> kLayouts = {
    {"mono", 1, nullptr}, {"stereo", 2, nullptr}, {"5.1", 6, nullptr}, {"5.1(side)", 6, "5.1(side)"}};

// The tone of channel c (in file order): one frequency per channel, so a
// channel that lands in the wrong place does not follow the reference.
// Channel 3 is the LFE of the surround layouts: a low tone, as the encoder
// keeps only the low band of that channel.
inline double ToneOfChannel(int c) { return c == 3 ? 70.0 : 300.0 + 200.0 * c; }

// Writes `path`: `seconds` of one tone per channel at -12 dBFS each (a
// stereo mix-down of 5.1 stays below full scale), in the given coding and
// layout. Returns the frames written.
inline int64_t MakeToneWav(const std::string& path, const TSampleCoding& coding, const TLayout& layout,
                           int rate = 44100, double seconds = 1.0) {
  const std::string made = layout.ffmpegLayout ? path + ".sox.wav" : path;
  std::vector<std::string> argv = {"sox", "-D", "-n", "-r", std::to_string(rate), "-c",
                                   std::to_string(layout.channels), "-e", coding.encoding, "-b",
                                   std::to_string(coding.bits), made, "synth", std::to_string(seconds)};
  for (int c = 0; c < layout.channels; ++c) {
    argv.push_back("sine");
    argv.push_back(std::to_string(ToneOfChannel(c)));
  }
  argv.insert(argv.end(), {"gain", "-12"});
  RunResult r = Run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  if (layout.ffmpegLayout) {
    r = Run({"ffmpeg", "-v", "error", "-y", "-i", made, "-af",
             std::string("channelmap=channel_layout=") + layout.ffmpegLayout, "-c:a", coding.codec, path});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  return static_cast<int64_t>(std::llround(rate * seconds));
}

inline std::vector<float> FloatsOf(const Bytes& raw) {
  std::vector<float> f(raw.size() / 4);
  if (!f.empty()) std::memcpy(f.data(), raw.data(), f.size() * 4);
  return f;
}

// The samples of any file sox reads, as interleaved floats in file order;
// `effects` are sox effects applied on the way (remix, rate ...).
inline std::vector<float> SoxDecode(const std::string& path, const std::vector<std::string>& effects = {}) {
  const std::string raw = path + ".sox.f32";
  std::vector<std::string> argv = {"sox", "-D", path, "-t", "f32", raw};
  argv.insert(argv.end(), effects.begin(), effects.end());
  RunResult r = Run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return FloatsOf(ReadFile(raw));
}

// The samples of any file ffmpeg decodes, as interleaved floats in WAV
// channel order (ffmpeg maps an Ogg Vorbis stream's order to it).
inline std::vector<float> FfmpegDecode(const std::string& path) {
  const std::string raw = path + ".ffmpeg.f32";
  RunResult r = Run({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "f32le", "-c:a", "pcm_f32le", raw});
  EXPECT_EQ(r.status, 0) << r.err;
  return FloatsOf(ReadFile(raw));
}

// Pearson correlation of channel `c` of a and b (interleaved, `channels`
// each), with b shifted by `lag` frames, over their common frames.
inline double Correlation(const std::vector<float>& a, const std::vector<float>& b, int channels, int c,
                          int lag = 0) {
  const int64_t framesA = static_cast<int64_t>(a.size()) / channels, framesB = static_cast<int64_t>(b.size()) / channels;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  int64_t n = 0;
  for (int64_t i = std::max<int64_t>(0, -lag); i < framesA && i + lag < framesB; ++i, ++n) {
    const double x = a[static_cast<size_t>(i * channels + c)], y = b[static_cast<size_t>((i + lag) * channels + c)];
    sa += x;
    sb += y;
    saa += x * x;
    sbb += y * y;
    sab += x * y;
  }
  if (n == 0) return 0;
  const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// The best correlation within +-maxLag frames: for outputs whose filters
// delay the signal a little.
inline double BestCorrelation(const std::vector<float>& a, const std::vector<float>& b, int channels, int c,
                              int maxLag) {
  double best = -1;
  for (int lag = -maxLag; lag <= maxLag; ++lag) best = std::max(best, Correlation(a, b, channels, c, lag));
  return best;
}

// Peak amplitude (1.0 = full scale) of the tone at `hz` in channel `c`,
// measured over the middle half of the signal with a Hann window.
inline double ToneLevel(const std::vector<float>& s, int channels, int c, double hz, int rate) {
  const int64_t frames = static_cast<int64_t>(s.size()) / channels;
  const int64_t from = frames / 4, n = frames / 2;
  double re = 0, im = 0, weights = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
    const double v = w * s[static_cast<size_t>((from + i) * channels + c)];
    const double phase = 2 * M_PI * hz * (from + i) / rate;
    re += v * std::cos(phase);
    im += v * std::sin(phase);
    weights += w;
  }
  return 2 * std::hypot(re, im) / weights;
}

inline double Decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-30)); }

}  // namespace qm::test
