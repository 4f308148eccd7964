// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/loudness_meter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <numbers>
#include <vector>

#include "pipeline/audio_classes.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

// A 1 kHz sine of peak `amplitude` on every channel, as PCM of `bits`.
std::vector<uint8_t> Sine(int32_t bits, int32_t channels, int32_t rate, double seconds, double amplitude) {
  const int32_t bytes = bits / 8;
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  std::vector<uint8_t> pcm;
  pcm.reserve(static_cast<size_t>(frames * channels * bytes));
  const double full = std::ldexp(1.0, bits - 1) - 1;
  for (int64_t i = 0; i < frames; ++i) {
    const double x = amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate);
    int64_t v = std::llround(x * full);
    if (bits == 8) v += 128;
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t b = 0; b < bytes; ++b) pcm.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b)));
  }
  return pcm;
}

// The reference signal of loudness meters: a stereo 1 kHz sine 23 dB below
// full scale reads -23 LUFS, so its ReplayGain is +5 dB, whatever the width.
TEST(LoudnessMeter, EveryWidthReadsTheReferenceSine) {
  const double amplitude = std::pow(10.0, -23.0 / 20);
  for (int32_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    TLoudnessMeter meter(bits, 2, 48000);
    const auto pcm = Sine(bits, 2, 48000, 5, amplitude);
    meter.Add(pcm.data(), static_cast<int32_t>(pcm.size()));
    ASSERT_TRUE(meter.Loudness());
    // 8-bit quantisation noise sits near -40 dB: a wider margin there.
    EXPECT_NEAR(*meter.Loudness(), -23.0, bits == 8 ? 0.2 : 0.05);
    EXPECT_NEAR(meter.SamplePeak(), amplitude, bits == 8 ? 0.01 : 1e-4);
    EXPECT_EQ(meter.Frames(), 5 * 48000);
  }
}

// Blocks cut frames anywhere: the figures are those of one whole pass.
TEST(LoudnessMeter, PiecesOfAnySizeMeasureAsOnePass) {
  const auto pcm = Sine(24, 2, 44100, 3, 0.5);
  TLoudnessMeter whole(24, 2, 44100), pieces(24, 2, 44100);
  whole.Add(pcm.data(), static_cast<int32_t>(pcm.size()));
  const int32_t sizes[] = {5, 400, 1, 33333, 7, 4097};
  size_t at = 0;
  for (size_t call = 0; at < pcm.size(); ++call) {
    const auto n = std::min<size_t>(sizes[call % std::size(sizes)], pcm.size() - at);
    pieces.Add(pcm.data() + at, static_cast<int32_t>(n));
    at += n;
  }
  EXPECT_EQ(pieces.Frames(), whole.Frames());
  EXPECT_DOUBLE_EQ(*pieces.Loudness(), *whole.Loudness());
  EXPECT_DOUBLE_EQ(pieces.SamplePeak(), whole.SamplePeak());
}

// The peak is the highest |sample| wherever it falls in a block (the
// middle of a run of eight, or the few samples after the last run), and the
// most negative sample is full scale.
TEST(LoudnessMeter, ThePeakIsFoundAnywhereInABlock) {
  struct TCase {
    size_t samples, at;
    int16_t value;
    double peak;
  } cases[] = {
      {1000, 5, 16384, 0.5}, {1000, 997, -16384, 0.5}, {1003, 1002, 8192, 0.25}, {6, 3, -32768, 1.0},
      {1000, 0, 32767, 32767.0 / 32768},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.at);
    std::vector<int16_t> pcm(c.samples, 100);
    pcm[c.at] = c.value;
    TLoudnessMeter meter(16, 1, 44100);
    meter.Add(reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<int32_t>(pcm.size() * 2));
    EXPECT_DOUBLE_EQ(meter.SamplePeak(), c.peak);
  }
}

// An album is measured over all its blocks: a quieter track and a loud one
// give neither's loudness, and silence alone gives none.
TEST(LoudnessMeter, AnAlbumIsMeasuredAsOneAndSilenceHasNoLoudness) {
  TLoudnessMeter loud(16, 2, 44100), quiet(16, 2, 44100), silent(16, 2, 44100);
  const auto a = Sine(16, 2, 44100, 4, 0.5), b = Sine(16, 2, 44100, 4, 0.2);
  const std::vector<uint8_t> zeros(44100 * 4, 0);
  loud.Add(a.data(), static_cast<int32_t>(a.size()));
  quiet.Add(b.data(), static_cast<int32_t>(b.size()));
  silent.Add(zeros.data(), static_cast<int32_t>(zeros.size()));
  EXPECT_FALSE(silent.Loudness());
  const auto album = TLoudnessMeter::AlbumLoudness({&loud, &quiet, &silent});
  ASSERT_TRUE(album);
  EXPECT_LT(*album, *loud.Loudness());
  EXPECT_GT(*album, *quiet.Loudness());
  EXPECT_FALSE(TLoudnessMeter::AlbumLoudness({&silent}));
}

// An album holds every track's meter until its last track ends: a finished
// meter keeps its figures and gives back its window of samples.
TEST(LoudnessMeter, AFinishedMeterKeepsItsFiguresInLittleMemory) {
  const auto a = Sine(16, 2, 44100, 4, 0.5), b = Sine(16, 2, 48000, 3, 0.2);
  TLoudnessMeter one(16, 2, 44100), two(16, 2, 48000);
  one.Add(a.data(), static_cast<int32_t>(a.size()));
  two.Add(b.data(), static_cast<int32_t>(b.size()));
  const auto loudness = one.Loudness(), album = TLoudnessMeter::AlbumLoudness({&one, &two});
  const double peak = one.SamplePeak();
  ASSERT_TRUE(loudness && album);
  const size_t before = mallinfo2().uordblks;
  one.Finish();
  two.Finish();
  const size_t after = mallinfo2().uordblks;
  // 400 ms of stereo doubles each, at least.
  EXPECT_GT(before - after, 2 * static_cast<size_t>(0.4 * 44100 * 2 * 8));
  EXPECT_EQ(one.Loudness(), loudness);
  EXPECT_EQ(TLoudnessMeter::AlbumLoudness({&one, &two}), album);
  EXPECT_EQ(one.SamplePeak(), peak);
  one.SetOutputPeak(0.75);
  EXPECT_EQ(one.SamplePeak(), 0.75) << "the peak of the output as decoded stands";
}

TEST(LoudnessMeter, RefusesShapesItCannotRead) {
  EXPECT_THROW(TLoudnessMeter(12, 2, 44100), EAudioException);
  EXPECT_THROW(TLoudnessMeter(16, 0, 44100), EAudioException);
  EXPECT_THROW(TLoudnessMeter(16, 9, 44100), EAudioException);
  EXPECT_THROW(TLoudnessMeter(16, 2, 0), EAudioException);
}

TEST(LoudnessMeter, GainAndPeakReadAsPlayersExpect) {
  EXPECT_EQ(GainText(ReplayGainOf(-11.48)), "-6.52 dB");
  EXPECT_EQ(GainText(ReplayGainOf(-23)), "5.00 dB");
  EXPECT_EQ(GainText(-0.001), "0.00 dB");
  EXPECT_EQ(PeakText(0.988525), "0.988525");
  EXPECT_EQ(PeakText(1), "1.000000");
}

// A window's toolkit sets the locale from the environment: in a locale that
// writes 1,5 the tags keep the point players read.
TEST(LoudnessMeter, TagTextsIgnoreTheLocalesDecimalMark) {
  test::TempDir dir;
  if (test::Run({"localedef", "-i", "fr_FR", "-f", "UTF-8", dir / "fr_FR.UTF-8"}).status != 0)
    GTEST_SKIP() << "localedef cannot make a French locale here";
  ::setenv("LOCPATH", dir.Path().c_str(), 1);
  const bool french = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
  char sample[16];
  std::snprintf(sample, sizeof sample, "%.1f", 1.5);
  const std::string gain = GainText(-6.52), peak = PeakText(0.988525);
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(french);
  ASSERT_STREQ(sample, "1,5") << "the locale writes a decimal comma";
  EXPECT_EQ(gain, "-6.52 dB");
  EXPECT_EQ(peak, "0.988525");
}

}  // namespace
}  // namespace qm
