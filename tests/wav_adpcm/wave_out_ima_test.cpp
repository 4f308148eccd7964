// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveOut writing IMA ADPCM: the header, how many blocks a run writes, the
// truth of the header at the end, the refusals, and the tools reading it.

#include <gtest/gtest.h>

#include "tests/wav_adpcm/adpcm_fixtures.h"

namespace qm {
namespace {

using test::Bytes;
using test::Get16;
using test::Get32;
using test::TempDir;
using namespace wave_messages;

std::string Text(const Bytes& f, size_t at) { return std::string(f.begin() + at, f.begin() + at + 4); }

TEST(WaveOutIma, HeaderOfANewFile) {
  struct Case {
    int channels, rate;
    uint16_t blockSize;
    uint32_t samplesPerBlock, byteRate;
  };
  const Case cases[] = {
      {1, 44100, 512, 1017, 44100 / 1017 * 512},  // whole blocks per second: 43 * 512
      {2, 22050, 512, 505, 22050 / 505 * 512},
      {1, 8000, 256, 505, 8000 / 505 * 256},
      {2, 44100, 2048, 2041, 44100 / 2041 * 2048},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::TWriteOptions o = test::WriteOptions(wtDVIADPCM, c.channels, c.rate, c.blockSize);
    ASSERT_EQ(test::WriteWithWaveOut(dir / "o.wav", test::SineS16(c.channels, c.rate, 3000), o), "");
    Bytes f = test::ReadFile(dir / "o.wav");
    ASSERT_GE(f.size(), 60u);
    EXPECT_EQ(Text(f, 0), "RIFF");
    EXPECT_EQ(Get32(f, 4), f.size() - 8);
    EXPECT_EQ(Text(f, 8), "WAVE");
    EXPECT_EQ(Text(f, 12), "fmt ");
    EXPECT_EQ(Get32(f, 16), 20u);
    EXPECT_EQ(Get16(f, 20), 17u);
    EXPECT_EQ(Get16(f, 22), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(Get32(f, 24), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(Get32(f, 28), c.byteRate);
    EXPECT_EQ(Get16(f, 32), c.blockSize);
    EXPECT_EQ(Get16(f, 34), 4u);
    EXPECT_EQ(Get16(f, 36), 2u);
    EXPECT_EQ(Get16(f, 38), c.samplesPerBlock);
    EXPECT_EQ(Text(f, 40), "fact");
    EXPECT_EQ(Get32(f, 44), 4u);
    EXPECT_EQ(Get32(f, 48), 3000u);
    EXPECT_EQ(Text(f, 52), "data");
    EXPECT_EQ(Get32(f, 56), f.size() - 60);
    EXPECT_EQ((f.size() - 60) % c.blockSize, 0u);
  }
}

// A run writes the blocks its input fills and no more: input that ends at
// a block boundary gets no extra block of silence. At the end the header
// holds the true data size and the frames the input delivered, whether or
// not the input's size was known in advance.
TEST(WaveOutIma, WritesTheBlocksTheInputFillsAndTellsTheTruth) {
  struct Case {
    int channels, frames;
    size_t blocks;
  };
  const Case cases[] = {
      {1, 1017, 1}, {1, 1000, 1}, {1, 1400, 2}, {1, 2034, 2}, {2, 1010, 2}, {2, 1011, 3}, {2, 0, 0}, {1, 1, 1},
  };
  for (const auto& c : cases) {
    for (bool sizeUnknown : {false, true}) {
      TempDir dir;
      test::TWriteOptions o = test::WriteOptions(wtDVIADPCM, c.channels);
      o.sizeUnknown = sizeUnknown;
      ASSERT_EQ(test::WriteWithWaveOut(dir / "o.wav", test::SineS16(c.channels, 22050, c.frames), o), "");
      std::string what = std::to_string(c.channels) + " ch, " + std::to_string(c.frames) + " frames" +
                         (sizeUnknown ? ", size unknown" : "");
      if (c.frames == 0) {
        EXPECT_FALSE(test::Exists(dir / "o.wav")) << what << ": a file with no audio is no output";
        continue;
      }
      Bytes f = test::ReadFile(dir / "o.wav");
      EXPECT_EQ(f.size(), 60 + 512 * c.blocks) << what;
      EXPECT_EQ(Get32(f, 56), 512 * c.blocks) << what;
      EXPECT_EQ(Get32(f, 48), static_cast<uint32_t>(c.frames)) << what;
      EXPECT_EQ(Get32(f, 4), f.size() - 8) << what;
      TWaveIn in;
      in.SetFileName(dir / "o.wav");
      EXPECT_EQ(test::ReadAllS16(in).size(), static_cast<size_t>(c.frames * c.channels)) << what;
    }
  }
}

TEST(WaveOutIma, RefusesInputItCannotEncode) {
  struct Case {
    const char* why;
    int bits, channels;
    uint16_t blockSize;
    const char* message;
  };
  const Case cases[] = {
      {"8-bit input", 8, 1, 512, kCannotEncode8Bit},
      {"24-bit input is refused with the same words", 24, 2, 512, kCannotEncode8Bit},
      {"three channels", 16, 3, 512, kCannotEncodeChannels},
      {"stereo blocks of 4 bytes hold not even the headers", 16, 2, 4, kBlockSizeTooSmall},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::TWriteOptions o = test::WriteOptions(wtDVIADPCM, c.channels, 22050, c.blockSize, c.bits);
    EXPECT_EQ(test::WriteWithWaveOut(dir / "o.wav", Bytes(6000, 1), o), c.message) << c.why;
    EXPECT_FALSE(test::Exists(dir / "o.wav")) << c.why << ": the file just created is removed";
  }
}

// sox and ffmpeg read our files with the length we wrote and audio close
// to the input, and decode them as our reader does (sox exactly, up to
// its lower bound; see the reading tests for ffmpeg's rounding).
TEST(WaveOutIma, ToolsReadOurFiles) {
  if (!test::HaveTool("sox") || !test::HaveTool("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg are needed";
  struct Case {
    int channels, rate;
    uint16_t blockSize;
  };
  for (Case c : {Case{1, 22050, 512}, Case{2, 44100, 2048}, Case{2, 8000, 256}}) {
    TempDir dir;
    const int frames = 10000;
    std::vector<int16_t> pcm = test::TestSignal(c.channels, c.rate, frames);
    test::TWriteOptions o = test::WriteOptions(wtDVIADPCM, c.channels, c.rate, c.blockSize);
    ASSERT_EQ(test::WriteWithWaveOut(dir / "o.wav", test::S16ToBytes(pcm), o), "");
    TWaveIn in;
    in.SetFileName(dir / "o.wav");
    std::vector<int16_t> ours = test::ReadAllS16(in);
    std::string what = std::to_string(c.channels) + " ch, block " + std::to_string(c.blockSize);
    ASSERT_EQ(ours.size(), pcm.size()) << what;
    std::vector<int16_t> sine(pcm.begin(), pcm.begin() + pcm.size() * 3 / 4);
    EXPECT_GT(test::SnrDb(sine, ours), 20.0) << what;

    std::vector<int16_t> sox = test::DecodeWithSox(dir / "o.wav");
    std::vector<int16_t> ffmpeg = test::DecodeWithFfmpeg(dir / "o.wav");
    // Both deliver whole blocks: the last one's zero padding comes along.
    size_t blocks = (test::ReadFile(dir / "o.wav").size() - 60) / c.blockSize;
    size_t perBlock = c.channels == 1 ? 2 * (c.blockSize - 4) + 1 : c.blockSize - 7;
    EXPECT_EQ(sox.size(), blocks * perBlock * c.channels) << what;
    EXPECT_EQ(ffmpeg.size(), sox.size()) << what;
    ASSERT_GE(sox.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_LE(std::abs(sox[i] - ours[i]), 1) << what << " sample " << i;
    EXPECT_GT(test::SnrDb(sine, ffmpeg), 20.0) << what;
  }
}

}  // namespace
}  // namespace qm
