// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora on the WAV files people have: every sample coding, mono, stereo
// and 5.1, made by sox and ffmpeg, converted as a user runs the program.
#include <gtest/gtest.h>

#include "tests/support/format_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {

using namespace test;

class VelmoraFormats : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sox", "ffmpeg", "oggdec", "ogginfo"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  // Converts `wav` and returns the output's path.
  std::string Convert(const std::string& wav) {
    RunResult r = test::Run({BuiltProgram("velmora"), wav});
    EXPECT_EQ(r.status, 0) << r.err;
    return wav.substr(0, wav.rfind('.')) + ".OGG";
  }
  TempDir dir;
};

// Each output holds every input frame, in as many channels, and each
// channel follows the same channel of the source as sox decodes it. One
// tone per channel: a channel out of its place would not follow.
TEST_F(VelmoraFormats, EveryCodingAndLayoutKeepsItsLengthAndItsChannels) {
  for (const TSampleCoding& coding : kSampleCodings)
    for (const TLayout& layout : kLayouts) {
      SCOPED_TRACE(testing::Message() << coding.name << " " << layout.name);
      const std::string wav = dir / (std::string(coding.name) + "-" + layout.name + ".wav");
      const int64_t frames = MakeToneWav(wav, coding, layout, 44100, 0.5);
      const std::string ogg = Convert(wav);
      ASSERT_TRUE(Exists(ogg));
      const std::string info = OggInfo(ogg);
      EXPECT_NE(info.find("Channels: " + std::to_string(layout.channels)), std::string::npos) << info;

      EXPECT_EQ(static_cast<int64_t>(OggFrames(ogg, layout.channels)), frames);

      const std::vector<float> ours = FfmpegDecode(ogg), reference = SoxDecode(wav);
      for (int c = 0; c < layout.channels; ++c)
        EXPECT_GE(Correlation(ours, reference, layout.channels, c), 0.98) << "channel " << c;
    }
}

// A tone at -100 dBFS, a quiet passage's detail: its 16-bit rounding is
// silence, so it reaches the output only if the encoder gets the samples at
// their own resolution. (Beside a loud tone the encoder's masking removes
// it whatever the input's resolution, as the reference encoder's does.)
TEST_F(VelmoraFormats, WideSamplesKeepDetailBelowTheSixteenBitStep) {
  const TSampleCoding wide[] = {{"24-bit", "signed-integer", 24, ""},
                                {"32-bit", "signed-integer", 32, ""},
                                {"float", "floating-point", 32, ""}};
  for (const TSampleCoding& coding : wide) {
    SCOPED_TRACE(coding.name);
    const std::string wav = dir / (std::string(coding.name) + ".wav");
    ASSERT_EQ(test::Run({"sox", "-D", "-n", "-r", "48000", "-c", "1", "-e", coding.encoding, "-b",
                         std::to_string(coding.bits), wav, "synth", "2", "sine", "3000", "gain", "-100"})
                  .status,
              0);
    ASSERT_EQ(test::Run({"sox", "-D", wav, "-b", "16", "-e", "signed-integer", dir / "cut.wav"}).status, 0);
    const std::vector<float> cut = SoxDecode(dir / "cut.wav");
    EXPECT_TRUE(std::all_of(cut.begin(), cut.end(), [](float v) { return v == 0; })) << "the 16-bit cut is silent";

    const std::vector<float> ours = FfmpegDecode(Convert(wav));
    EXPECT_NEAR(Decibels(ToneLevel(ours, 1, 0, 3000, 48000)), -100, 3);
  }
}

}  // namespace
}  // namespace qm
