// SPDX-License-Identifier: GPL-3.0-or-later
// Tarnwell on the WAV files people have: every sample coding, mono, stereo
// and 5.1, made by sox and ffmpeg, converted as a user runs the program.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/mp3/mp3_check.h"
#include "tests/support/format_fixtures.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

constexpr int kRate = 44100, kOutRate = 11025;

class TarnwellFormats : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMp3Tools() || !HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "mpg123, sox and ffmpeg are needed";
  }
  // Converts `wav`; the decoded MP3 as floats.
  TDecoded Convert(const std::string& wav) {
    RunResult r = test::Run({BuiltProgram("tarnwell"), wav});
    EXPECT_EQ(r.status, 0) << r.err;
    TDecoded d = Decode(wav.substr(0, wav.rfind('.')) + ".MP3");
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.messages, "");
    return d;
  }
  TempDir dir;
};

std::vector<float> Floats(const std::vector<int16_t>& s) {
  std::vector<float> f(s.size());
  for (size_t i = 0; i < s.size(); ++i) f[i] = s[i] / 32768.0f;
  return f;
}

// The stereo a listener expects of each layout, as sox makes it: mono on
// both sides; 5.1 with centre and surrounds at -3 dB and no LFE.
std::vector<std::string> StereoMix(int channels) {
  if (channels == 1) return {"remix", "1", "1"};
  if (channels == 6) return {"remix", "1,3v0.7071,5v0.7071", "2,3v0.7071,6v0.7071"};
  return {};
}

// The sox effects that make the reference of Tarnwell's output from a
// 44100 Hz source: the stereo mix, then the rate. The rate converter's
// kernel (30 taps) delays its output by 14.5 source frames, half a frame
// of which no whole-frame shift can make up at 1 kHz and above, so the
// reference is delayed alike (29 frames at twice the source rate).
std::vector<std::string> StereoAt11025(int channels) {
  std::vector<std::string> effects = StereoMix(channels);
  effects.insert(effects.end(), {"rate", "88200", "delay", "29s", "29s", "rate", std::to_string(kOutRate)});
  return effects;
}

// Each output holds the input's length at 11025 Hz and follows sox's own
// stereo mix of the source, resampled.
TEST_F(TarnwellFormats, EveryCodingAndLayoutBecomesTheExpectedStereo) {
  for (const TSampleCoding& coding : kSampleCodings)
    for (const TLayout& layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << coding.name << " " << layout.name);
      const std::string wav = dir / (std::string(coding.name) + "-" + layout.name + ".wav");
      const int64_t frames = MakeToneWav(wav, coding, layout, kRate, 0.5);
      const TDecoded d = Convert(wav);
      EXPECT_EQ(d.rate, kOutRate);
      ASSERT_EQ(d.channels, 2);
      EXPECT_EQ(static_cast<int64_t>(d.Frames()), (frames * kOutRate + kRate - 1) / kRate);

      const std::vector<float> ours = Floats(d.samples), reference = SoxDecode(wav, StereoAt11025(layout.channels));
      for (int c = 0; c < 2; ++c) EXPECT_GE(BestCorrelation(ours, reference, 2, c, 4), 0.98) << "side " << c;
    }
}

TEST_F(TarnwellFormats, FivePointOneMixDownPutsTheCentreInBothSidesAndDropsTheLfe) {
  for (const TLayout& layout : {kLayouts[2], kLayouts[3]}) {
    SCOPED_TRACE(layout.name);
    const std::string wav = dir / (std::string("song-") + layout.name + ".wav");
    MakeToneWav(wav, kSampleCodings[2], layout, kRate, 1.0);
    const std::vector<float> ours = Floats(Convert(wav).samples);
    const double tone = std::pow(10.0, -12 / 20.0);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side == 0 ? "left" : "right");
      EXPECT_NEAR(Decibels(ToneLevel(ours, 2, side, ToneOfChannel(2), kOutRate)), Decibels(tone) - 3, 1);
      // The front tone of this side at full level, the other side's absent.
      EXPECT_NEAR(Decibels(ToneLevel(ours, 2, side, ToneOfChannel(side), kOutRate)), Decibels(tone), 1);
      EXPECT_LT(Decibels(ToneLevel(ours, 2, side, ToneOfChannel(1 - side), kOutRate)), Decibels(tone) - 40);
      EXPECT_LT(Decibels(ToneLevel(ours, 2, side, ToneOfChannel(3), kOutRate)), Decibels(tone) - 40) << "LFE";
    }
  }
}

// A file that names its layout is mixed by it: four channels named front
// left, right, centre and LFE are no quad (whose last two channels are the
// rear pair).
TEST_F(TarnwellFormats, TheFilesChannelMaskDecidesTheMix) {
  const TLayout threeOne{"3.1", 4, "3.1"};
  const std::string wav = dir / "song.wav";
  MakeToneWav(wav, kSampleCodings[1], threeOne, kRate, 1.0);
  const std::vector<float> ours = Floats(Convert(wav).samples);
  const double tone = Decibels(std::pow(10.0, -12 / 20.0));
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side == 0 ? "left" : "right");
    EXPECT_NEAR(Decibels(ToneLevel(ours, 2, side, ToneOfChannel(2), kOutRate)), tone - 3, 1) << "centre";
    EXPECT_LT(Decibels(ToneLevel(ours, 2, side, ToneOfChannel(3), kOutRate)), tone - 40) << "LFE";
  }
}

}  // namespace
}  // namespace qm
