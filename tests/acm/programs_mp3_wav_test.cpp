// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora and Tarnwell given WAV files that hold MPEG Layer-3 data, as
// ffmpeg writes them.

#include <gtest/gtest.h>

#include "tests/acm/mp3_fixture.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

// Sample frames of a 16-bit stereo decode made by `argv` into `raw`.
size_t DecodedFrames(std::vector<std::string> argv, const std::string& raw) {
  test::RunResult r = test::Run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  return test::Exists(raw) ? test::ReadFile(raw).size() / 4 : 0;
}

class ProgramsOnMp3Wav : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "mpg123", "oggdec"})
      if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
    for (const char* program : {"velmora", "tarnwell"})
      if (!test::Exists(test::BuiltProgram(program))) GTEST_SKIP() << program << " is not built";
    file_ = test::mp3::FfmpegMp3Wav(dir_, {2, 44100, 64, 1.0});
    referenceFrames_ = test::mp3::Mpg123Pcm(dir_, test::mp3::ChunkBody(file_, "data")).size() / 4;
    ASSERT_GT(referenceFrames_, 0u);
  }
  TempDir dir_;
  Bytes file_;
  size_t referenceFrames_ = 0;
};

TEST_F(ProgramsOnMp3Wav, VelmoraWritesExactlyTheDecodedLength) {
  test::WriteFile(dir_ / "song.wav", file_);
  test::RunResult r = test::Run({test::BuiltProgram("velmora"), dir_ / "song.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DecodedFrames({"oggdec", "-Q", "-R", "-o", dir_ / "song.raw", dir_ / "song.OGG"}, dir_ / "song.raw"),
            referenceFrames_)
      << "no appended zeros, nothing lost";
}

TEST_F(ProgramsOnMp3Wav, FromAPipeTheWholeDecodeIsWritten) {
  test::WriteFile(dir_ / "song.wav", file_);
  const std::string command = "cat '" + (dir_ / "song.wav") + "' | '" + test::BuiltProgram("velmora") + "' - > '" +
                              (dir_ / "piped.ogg") + "'";
  test::RunResult r = test::Run({"sh", "-c", command});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(DecodedFrames({"oggdec", "-Q", "-R", "-o", dir_ / "piped.raw", dir_ / "piped.ogg"}, dir_ / "piped.raw"),
            referenceFrames_);
}

TEST_F(ProgramsOnMp3Wav, TarnwellWritesTheAudioAt11025Hz) {
  test::WriteFile(dir_ / "tune.wav", file_);
  test::RunResult r = test::Run({test::BuiltProgram("tarnwell"), dir_ / "tune.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes mp3 = test::ReadFile(dir_ / "tune.MP3");
  size_t frames = test::mp3::Mpg123Pcm(dir_, mp3).size() / 4;
  // The rate converter and the MP3 encoder each move the length by a few
  // frames; a quarter of the source's frames is the audio at 11025 Hz.
  EXPECT_NEAR(static_cast<double>(frames), referenceFrames_ / 4.0, 0.02 * referenceFrames_ / 4.0);
}

TEST_F(ProgramsOnMp3Wav, UndecodableDataIsRefusedAndNothingIsWritten) {
  Bytes junk(4000, 0x5A);
  test::WriteFile(dir_ / "junk.wav", test::mp3::WrapMp3(junk, 2, 44100, true));
  for (const char* program : {"velmora", "tarnwell"}) {
    test::RunResult r = test::Run({test::BuiltProgram(program), dir_ / "junk.wav"});
    EXPECT_EQ(r.status, 1) << program << ": " << r.err;
  }
  EXPECT_FALSE(test::Exists(dir_ / "junk.OGG"));
  EXPECT_FALSE(test::Exists(dir_ / "junk.MP3"));
}

}  // namespace
}  // namespace qm
