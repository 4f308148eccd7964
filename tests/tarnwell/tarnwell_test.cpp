// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "apps/converter/converter_texts.h"
#include "apps/converter/tarnwell_pipeline.h"
#include "codecs/lame.h"
#include "tests/mp3/mp3_check.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

// Runs the built tarnwell program on WAV files written into a temporary folder and judges it from
// outside, by its exit status, its error text and the files it leaves. One test decodes the
// resulting MP3 and checks its rate, length, loudness and tag. The other two make the run fail,
// once through the source and once through the MP3 library, and check that an MP3 already in place
// keeps its text. Each run therefore starts with a song.MP3 present, which a success must replace
// and a failure must not touch.
const std::string kTarnwell = test::BuiltProgram("tarnwell");

// When the decoding tools are missing, the skip in SetUp keeps the test body from running, so the
// tests that never decode anything are skipped as well.
class Tarnwell : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveMp3Tools()) GTEST_SKIP() << "mpg123 and ffprobe are needed";
  }
  TempDir dir;
};

// Walks interleaved samples from index `from` in strides of `step`, so (0, 2) reads the left
// channel of a stereo stream. A range that selects no sample gives 0 instead of dividing by zero.
double Rms(const std::vector<int16_t>& s, size_t from, size_t step) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < s.size(); i += step, ++n) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

// 8-bit unsigned samples of a sine at half scale.
Bytes SineU8(int frames, int rate) {
  Bytes b;
  // Unsigned 8-bit silence lies at 128; a peak of 60 keeps the values between 68 and 188, so the
  // cast to a byte never wraps.
  for (int i = 0; i < frames; ++i) b.push_back(static_cast<uint8_t>(128 + std::lround(60 * std::sin(2 * M_PI * 300.0 * i / rate))));
  return b;
}

TEST_F(Tarnwell, ConvertsToEleven025HzMp3WithItsTag) {
  struct Case {
    const char* what;
    int channels, rate, bits, frames;
    Bytes data;
    // The division is rounded up: 88203 frames at a quarter of the rate give (88203 + 3) / 4 =
    // 22051, and 44101 frames at half the rate give 22051 too.
    size_t expectedFrames;  // after the rate converter
    // A sine's RMS is its peak over the square root of 2. One 8-bit step is worth 256 in 16 bits,
    // so a peak of 60 counts as 15360, about 10861 RMS.
    double level;           // RMS of the source, as 16-bit values
  } cases[] = {
      {"16-bit stereo at 44100 Hz", 2, 44100, 16, 44100 * 2 + 3, test::SineS16(2, 44100, 44100 * 2 + 3, 0.5),
       (44100 * 2 + 3 + 3) / 4, 32767 * 0.5 / std::sqrt(2)},
      // 8-bit samples pass through the sample converter first.
      {"8-bit mono at 22050 Hz", 1, 22050, 8, 22050 * 2 + 1, SineU8(22050 * 2 + 1, 22050), (22050 * 2 + 1 + 1) / 2,
       60 * 256 / std::sqrt(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(dir / "song.wav", test::MakePcmWav(c.channels, c.rate, c.bits, c.data));
    test::WriteText(dir / "song.MP3", "an older conversion");
    auto r = test::Run({kTarnwell, dir / "song.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(test::Exists(dir / "song.MP3.wav")) << "the conversion runs the MP3 writer only";

    test::TDecoded d = test::Decode(dir / "song.MP3");
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.rate, 11025);
    // The mono source is expected to come out as two channels too, which is why the level below is
    // read with a stride of 2 in both cases.
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.Frames(), c.expectedFrames);
    EXPECT_NEAR(Rms(d.samples, 0, 2), c.level, c.level * 0.1);
    test::TStreamInfo info = test::Probe(dir / "song.MP3");
    EXPECT_EQ(info.rate, 11025);
    EXPECT_EQ(info.bitRate, 64000) << "128 kbit/s asked; MPEG-2.5 at 11025 Hz stops at 64";
    test::TId3v1 tag = test::ReadId3v1(test::ReadFile(dir / "song.MP3"));
    EXPECT_TRUE(tag.present);
    EXPECT_EQ(tag.comment, form_messages::kConversionComment);
    EXPECT_EQ(tag.title, "");
    EXPECT_EQ(tag.artist, "");
  }
}

TEST_F(Tarnwell, RefusesSourcesItsConvertersCannotReadBeforeTouchingAnyFile) {
  struct Case {
    const char* what;
    int channels, bits;
  } cases[] = {
      {"12-bit samples", 2, 12},
      {"nine channels", 9, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A sample takes whole bytes, so 12 bits round up to (12 + 7) / 8 = 2 and the stereo case gets
    // 2 * 2 * 4410 = 17640 bytes of data.
    test::WriteFile(dir / "song.wav", test::MakePcmWav(c.channels, 44100, c.bits, Bytes(c.channels * ((c.bits + 7) / 8) * 4410, 1)));
    test::WriteText(dir / "song.MP3", "keep me");
    auto r = test::Run({kTarnwell, dir / "song.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(form_messages::kFormatNotSupported), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadText(dir / "song.MP3"), "keep me");
    EXPECT_FALSE(test::Exists(dir / "song.MP3.wav"));
  }
}

TEST_F(Tarnwell, DoesNotOpenWithoutAUsableMp3Library) {
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
  test::WriteText(dir / "song.MP3", "keep me");
  // Put first in the loader's search path under the library's name: a file
  // that is no library at all, and a library without LAME's entry points.
  struct Case {
    const char* what;
    bool real;
  } cases[] = {{"missing", false}, {"without the entry points", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir libs;
    if (c.real) {
      ASSERT_EQ(::symlink(QM_NOT_LAME, (libs / lame::kLibraryFile).c_str()), 0);
    } else {
      test::WriteText(libs / lame::kLibraryFile, "no library");
    }
    test::RunOptions options;
    // The dynamic loader searches these folders before the system's own, so an installed LAME does
    // not hide the planted file.
    options.env["LD_LIBRARY_PATH"] = libs.Path();
    auto r = test::Run({kTarnwell, dir / "song.wav"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(lame::kLibraryNotLoaded), std::string::npos) << r.err;
    // What a Linux user can act on: the file looked for and, in a terminal,
    // the package that brings it.
    EXPECT_NE(r.err.find(std::string("(") + lame::kLibraryFile + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(paquet Debian : libmp3lame0)"), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadText(dir / "song.MP3"), "keep me");
  }
}

}  // namespace
}  // namespace qm
