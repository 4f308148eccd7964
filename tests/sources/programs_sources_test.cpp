// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs on every lossless source, made by ffmpeg and sox and
// converted as a user runs them: the whole length, the same audio, and
// in Velmora each channel of 5.1 in its place (one tone per channel).
#include <gtest/gtest.h>

#include "tests/mp3/mp3_check.h"
#include "tests/support/format_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {

using namespace test;

// The output rate is an exact quarter of the source rate, so four source frames give one output
// frame, and a remainder counts as one more.
constexpr int kRate = 44100, kOutRate = 11025;

// `coding` and `layout` are borrowed pointers and must outlive the case; here they point into the
// shared fixture tables. In `tool`, only an argument that is exactly IN or OUT is replaced by a
// path. `name` needs an extension, since the output names are formed by cutting it off.
struct TSourceCase {
  const char* why;
  const TSampleCoding* coding;
  const TLayout* layout;
  std::vector<std::string> tool;  // makes OUT from IN
  const char* name;
};

// Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, the scale of the float samples it is
// compared with.
std::vector<float> Floats(const std::vector<int16_t>& s) {
  std::vector<float> f(s.size());
  for (size_t i = 0; i < s.size(); ++i) f[i] = s[i] / 32768.0f;
  return f;
}

// Tarnwell's reference: sox's stereo mix of the source at 11025 Hz, delayed
// as the rate converter's 30-tap kernel delays (see the Tarnwell format test).
std::vector<std::string> StereoAt11025(int channels) {
  std::vector<std::string> effects;
  // Mono is copied to both sides, because the MP3 is expected to have two channels whatever the
  // source.
  if (channels == 1) effects = {"remix", "1", "1"};
  // Each side is its front channel plus the centre (3) and its own back channel (5 or 6) at
  // 0.7071; channel 4, the LFE, is left out. Stereo needs no remix.
  if (channels == 6) effects = {"remix", "1,3v0.7071,5v0.7071", "2,3v0.7071,6v0.7071"};
  // A 30-tap kernel delays by (30 - 1) / 2 = 14.5 samples at 44100 Hz. At 88200 Hz that is a whole
  // 29, hence the detour. The two delays are one per side, so the remix has to come first.
  effects.insert(effects.end(), {"rate", "88200", "delay", "29s", "29s", "rate", std::to_string(kOutRate)});
  return effects;
}

class ProgramsOnSources : public testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running.
    for (const char* tool : {"sox", "ffmpeg", "oggdec", "mpg123", "ffprobe"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  TempDir dir;
};

TEST_F(ProgramsOnSources, EverySourceConvertsWholeWithBothPrograms) {
  const TSampleCoding& s16 = kSampleCodings[1];
  const TSampleCoding& s24 = kSampleCodings[2];
  const TLayout& mono = kLayouts[0];
  const TLayout& stereo = kLayouts[1];
  const TLayout& surround = kLayouts[2];
  const std::vector<TSourceCase> cases = {
      {"RF64 by ffmpeg", &s16, &stereo, {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s16le", "-rf64", "always", "-f", "wav", "OUT"}, "rf64.wav"},
      {"AIFF by ffmpeg", &s16, &stereo, {"ffmpeg", "-v", "error", "-i", "IN", "-f", "aiff", "OUT"}, "song.aiff"},
      {"FLAC 16-bit by ffmpeg", &s16, &stereo, {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "flac", "OUT"}, "a16.flac"},
      {"FLAC 24-bit 5.1 by ffmpeg", &s24, &surround, {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "flac", "OUT"}, "a24.flac"},
      {"Wave64 5.1 by sox", &s16, &surround, {"sox", "IN", "-t", "w64", "OUT"}, "six.w64"},
      {"AIFF 24-bit mono by sox", &s24, &mono, {"sox", "IN", "-t", "aiff", "OUT"}, "mono.aiff"},
      {"FLAC 24-bit 5.1 by sox", &s24, &surround, {"sox", "IN", "-t", "flac", "OUT"}, "six.flac"},
  };
  for (const TSourceCase& c : cases) {
    SCOPED_TRACE(c.why);
    const int channels = c.layout->channels;
    const std::string wav = dir / (std::string(c.name) + ".src.wav");
    const int64_t frames = MakeToneWav(wav, *c.coding, *c.layout, kRate, 0.5);
    const std::string source = dir / c.name;
    std::vector<std::string> argv = c.tool;
    for (auto& a : argv) a = a == "IN" ? wav : a == "OUT" ? source : a;
    RunResult made = test::Run(argv);
    ASSERT_EQ(made.status, 0) << made.err;
    // For song.aiff the programs' results are looked for beside it, as song.OGG and song.MP3.
    const std::string stem = source.substr(0, source.rfind('.'));
    const std::vector<float> reference = FfmpegDecode(source);
    ASSERT_EQ(static_cast<int64_t>(reference.size()), frames * channels) << "ffmpeg's decode of the source";

    RunResult v = test::Run({BuiltProgram("velmora"), source});
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(static_cast<int64_t>(OggFrames(stem + ".OGG", channels)), frames);
    const std::vector<float> ogg = FfmpegDecode(stem + ".OGG");
    // Channels are compared index by index, so two swapped tones fail even when the mix is right.
    for (int ch = 0; ch < channels; ++ch)
      EXPECT_GE(Correlation(ogg, reference, channels, ch), 0.98) << "Velmora, channel " << ch;

    RunResult t = test::Run({BuiltProgram("tarnwell"), source});
    ASSERT_EQ(t.status, 0) << t.err;
    const TDecoded d = Decode(stem + ".MP3");
    ASSERT_EQ(d.channels, 2);
    // Rounded up: 22050 source frames make 5512.5, so 5513 are expected.
    EXPECT_EQ(static_cast<int64_t>(d.Frames()), (frames * kOutRate + kRate - 1) / kRate);
    const std::vector<float> mp3 = Floats(d.samples), mix = SoxDecode(wav, StereoAt11025(channels));
    for (int side = 0; side < 2; ++side)
      EXPECT_GE(BestCorrelation(mp3, mix, 2, side, 4), 0.98) << "Tarnwell, side " << side;
  }
}

}  // namespace
}  // namespace qm
