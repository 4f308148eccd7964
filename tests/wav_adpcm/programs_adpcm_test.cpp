// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora and Tarnwell given ADPCM WAV files as sox and ffmpeg write them.

#include <gtest/gtest.h>

#include "tests/wav_adpcm/adpcm_fixtures.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

TEST(ProgramsOnAdpcmWav, ConvertTheWholeAnnouncedLength) {
  for (const char* tool : {"sox", "ffmpeg", "oggdec", "mpg123"})
    if (!test::HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
  for (const char* program : {"velmora", "tarnwell"})
    if (!test::Exists(test::BuiltProgram(program))) GTEST_SKIP() << program << " is not built";
  struct Case {
    const char* what;
    std::vector<std::string> encode;  // source.wav -> song.wav
  };
  const Case cases[] = {
      {"IMA ADPCM by sox", {"sox", "source.wav", "-e", "ima-adpcm", "song.wav"}},
      {"Microsoft ADPCM by ffmpeg", {"ffmpeg", "-nostdin", "-v", "error", "-i", "source.wav", "-c:a", "adpcm_ms", "song.wav"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const int frames = 22050;
    test::WriteFile(dir / "source.wav", test::MakePcmWav(2, 44100, 16, test::S16ToBytes(test::TestSignal(2, 44100, frames))));
    std::vector<std::string> argv;
    for (const auto& a : c.encode) argv.push_back(a.size() > 4 && a.substr(a.size() - 4) == ".wav" ? dir / a : a);
    ASSERT_EQ(test::Run(argv).status, 0) << c.what;
    TWaveIn in;
    in.SetFileName(dir / "song.wav");
    in.OpenFile();
    const int32_t fact = in.TotalSamples;  // ffmpeg counts whole blocks
    ASSERT_GE(fact, frames) << c.what;
    in.CloseFile();

    test::RunResult v = test::Run({test::BuiltProgram("velmora"), dir / "song.wav"});
    ASSERT_EQ(v.status, 0) << c.what << ": " << v.err;
    ASSERT_EQ(test::Run({"oggdec", "-Q", "-R", "-o", dir / "song.raw", dir / "song.OGG"}).status, 0);
    EXPECT_EQ(test::ReadFile(dir / "song.raw").size(), fact * 4u) << c.what << ": the fact count, not whole blocks";

    test::RunResult t = test::Run({test::BuiltProgram("tarnwell"), dir / "song.wav"});
    ASSERT_EQ(t.status, 0) << c.what << ": " << t.err;
    test::RunResult mp3 = test::Run({"mpg123", "-q", "-s", dir / "song.MP3"});
    ASSERT_EQ(mp3.status, 0) << mp3.err;
    // At 11025 Hz a quarter of the frames; the rate converter and the MP3
    // encoder each move the length by a few frames.
    size_t channels = 2, got = mp3.out.size() / (2 * channels);
    EXPECT_NEAR(static_cast<double>(got), fact / 4.0, 0.03 * fact / 4.0) << c.what;
  }
}

}  // namespace
}  // namespace qm
