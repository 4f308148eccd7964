// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
// TWaveIn over ADPCM files built in memory: what a run delivers, ranges and
// looping, and the files it refuses to decode.

#include <gtest/gtest.h>

#include "tests/wav_adpcm/adpcm_fixtures.h"
#include "wav/ima_adpcm.h"

namespace qm {
namespace {

using test::Bytes;
using test::TAdpcmFormat;
using test::TempDir;

// IMA stereo, 512-byte blocks: 505 frames per block.
TAdpcmFormat ImaStereo512() { return test::Ima(2, 22050, 512, 505); }

std::vector<int16_t> Frames(const std::vector<int16_t>& s, int channels, size_t from, size_t count) {
  return {s.begin() + from * channels, s.begin() + (from + count) * channels};
}

class WaveInAdpcm : public ::testing::Test {
 protected:
  // Writes `frames` frames of the test signal as the IMA file "a.wav", its
  // fact count the frame count, and points `in` at it. Returns the signal.
  std::vector<int16_t> WriteIma(const TAdpcmFormat& f, int frames) {
    std::vector<int16_t> pcm = test::TestSignal(f.channels, f.rate, frames);
    test::WriteFile(dir / "a.wav", test::MakeAdpcmWav(f, frames, test::EncodeIMABlocks(pcm, f.channels, f.blockAlign)));
    in.SetFileName(dir / "a.wav");
    return pcm;
  }

  TempDir dir;
  TWaveIn in;
};

TEST_F(WaveInAdpcm, ReportsSixteenBitPcmOfTheFactCount) {
  WriteIma(ImaStereo512(), 1000);
  EXPECT_EQ(in.BitsPerSample(), 16);
  EXPECT_EQ(in.Channels(), 2);
  EXPECT_EQ(in.SampleRate(), 22050);
  in.OpenFile();
  EXPECT_EQ(in.WavType(), wtDVIADPCM);
  EXPECT_EQ(in.TotalSamples, 1000);
  EXPECT_EQ(in.Size, 4000);
  in.CloseFile();
}

// Two blocks hold 1010 frames; the run delivers the 1000 the fact chunk
// announces, whatever the sizes of the reads.
TEST_F(WaveInAdpcm, DeliveryEndsAtTheFactCountInAnyPieces) {
  std::vector<int16_t> pcm = WriteIma(ImaStereo512(), 1000);
  std::vector<int16_t> whole = test::ReadAllS16(in);
  ASSERT_EQ(whole.size(), 2000u);
  // The encoded signal comes back (noise and a cold start keep it modest).
  EXPECT_GT(test::SnrDb(Frames(pcm, 2, 0, 700), whole), 12.0);
  EXPECT_EQ(in.Position, 4000);
  for (const auto& pieces : std::vector<std::vector<int32_t>>{{5, 400, 10, 300}, {1}, {2019, 4}})
    EXPECT_EQ(test::ReadAllS16(in, pieces), whole) << "pieces of " << pieces[0];
}

TEST_F(WaveInAdpcm, RangeStartsAtItsFirstFrameInsideABlock) {
  WriteIma(ImaStereo512(), 2000);
  std::vector<int16_t> whole = test::ReadAllS16(in);
  struct Case { int start, end; };
  for (Case c : {Case{600, -1}, Case{505, 1500}, Case{1010, 1011}, Case{0, 10}}) {
    in.SetStartSample(c.start);
    in.SetEndSample(c.end);
    int end = c.end < 0 ? 2000 : c.end;
    EXPECT_EQ(test::ReadAllS16(in), Frames(whole, 2, c.start, end - c.start)) << c.start << ".." << c.end;
  }
}

TEST_F(WaveInAdpcm, LoopStartsAgainFromStartSample) {
  WriteIma(test::Ima(1, 8000, 256, 505), 700);
  std::vector<int16_t> whole = test::ReadAllS16(in);
  in.SetStartSample(100);
  in.SetLoop(true);
  in.StartReading();
  std::vector<int16_t> got;
  uint8_t buf[1000];
  while (got.size() < 1500) {
    int32_t n = in.ReadData(buf, sizeof buf);
    ASSERT_GT(n, 0);
    auto s = test::BytesToS16(Bytes(buf, buf + n));
    got.insert(got.end(), s.begin(), s.end());
  }
  in.FinishReading();
  std::vector<int16_t> range(whole.begin() + 100, whole.end());
  for (size_t i = 0; i < 1500; ++i) ASSERT_EQ(got[i], range[i % range.size()]) << i;
}

// The last block is cut short by the end of the file: it is decoded whole
// with its missing bytes taken as zero, and the run ends with the file.
TEST_F(WaveInAdpcm, ShortLastBlockIsDecodedWithZerosForTheMissingBytes) {
  const TAdpcmFormat f = test::Ima(1, 8000, 256, 505);
  Bytes blocks = test::EncodeIMABlocks(test::TestSignal(1, 8000, 1010), 1, 256);
  Bytes cut(blocks.begin(), blocks.end() - 100);
  test::WriteFile(dir / "cut.wav", test::MakeAdpcmWav(f, 5000, cut));
  Bytes padded = cut;
  padded.resize(blocks.size(), 0);
  test::WriteFile(dir / "padded.wav", test::MakeAdpcmWav(f, 1010, padded));
  TWaveIn paddedIn;
  in.SetFileName(dir / "cut.wav");
  paddedIn.SetFileName(dir / "padded.wav");
  std::vector<int16_t> got = test::ReadAllS16(in);
  EXPECT_EQ(got.size(), 1010u);
  EXPECT_EQ(got, test::ReadAllS16(paddedIn));
}

TEST_F(WaveInAdpcm, DamagedBlockBecomesSilenceAndIsReported) {
  struct Case {
    const char* why;
    TAdpcmFormat format;
    int headerByte;  // of the second block
  };
  const Case cases[] = {
      {"IMA step index 89", test::Ima(1, 8000, 256, 505), 2},
      {"MS predictor index 7 of 7 pairs", test::Ms(1, 8000, 256, 500, test::StandardMSCoefficients()), 0},
  };
  for (const auto& c : cases) {
    Bytes data(3 * 256, 0x21);
    for (int b = 0; b < 3; ++b) data[b * 256] = data[b * 256 + 2] = 0;
    data[256 + c.headerByte] = c.format.tag == 17 ? 89 : 7;
    test::WriteFile(dir / "a.wav", test::MakeAdpcmWav(c.format, 3 * c.format.samplesPerBlock, data));
    in.SetFileName(dir / "a.wav");
    const std::vector<int16_t> got = test::ReadAllS16(in);
    const size_t block = static_cast<size_t>(c.format.samplesPerBlock);
    ASSERT_EQ(got.size(), 3 * block) << c.why << ": the whole length";
    EXPECT_TRUE(std::all_of(got.begin() + block, got.begin() + 2 * block, [](int16_t v) { return v == 0; })) << c.why;
    EXPECT_TRUE(std::any_of(got.begin() + 2 * block, got.end(), [](int16_t v) { return v != 0; }))
        << c.why << ": the block after it decodes";
    const TReadReport& report = in.ReadReport();
    EXPECT_EQ(report.DamagedBlocks, 1) << c.why;
    EXPECT_DOUBLE_EQ(report.FirstDamageSeconds, c.format.samplesPerBlock / 8000.0) << c.why;
    EXPECT_FALSE(report.EndedEarly) << c.why;
  }
}

// The header scan recognises these files; whether their blocks can be
// decoded into the 16384-byte buffer decides whether they are read. A
// damaged first block is damage like any other: silence, and reported.
TEST_F(WaveInAdpcm, RefusesWhatItCannotDecode) {
  const auto coef = test::StandardMSCoefficients();
  struct Case {
    const char* why;
    TAdpcmFormat format;
    bool readable;
    int firstHeaderByte = -1, value = 0;  // a change to the first block
  };
  std::vector<int16_t> coef33;
  for (int i = 0; i < 33; ++i) coef33.insert(coef33.end(), {256, 0});
  const Case cases[] = {
      {"IMA mono", test::Ima(1, 8000, 256, 505), true},
      {"IMA declaring 16 bits per sample is still 4-bit IMA", test::Ima(1, 8000, 256, 505, 16), true},
      {"IMA mono, largest block: 8197 samples fill the buffer", test::Ima(1, 8000, 4099, 8189), true},
      {"IMA stereo, largest block", test::Ima(2, 8000, 4103, 4096), true},
      {"MS mono, 8192 samples per block", test::Ms(1, 8000, 4103, 8192, coef), true},
      {"MS stereo, 4096 samples per block", test::Ms(2, 8000, 4108, 4096, coef), true},
      {"three channels", test::Ima(3, 8000, 1024, 505), false},
      {"no channels", test::Ima(0, 8000, 256, 505), false},
      {"IMA mono block decodes beyond the buffer", test::Ima(1, 8000, 4100, 8193), false},
      {"IMA stereo block decodes beyond the buffer", test::Ima(2, 8000, 4104, 4097), false},
      {"IMA block smaller than its header", test::Ima(2, 8000, 4, 1), false},
      {"IMA samples per block 0", test::Ima(1, 8000, 256, 0), false},
      {"MS mono, 8194 samples per block", test::Ms(1, 8000, 4104, 8194, coef), false},
      {"MS stereo, 4097 samples per block", test::Ms(2, 8000, 4109, 4097, coef), false},
      {"MS samples per block need more code bytes than the block has", test::Ms(1, 8000, 256, 503, coef), false},
      {"MS one sample per block", test::Ms(1, 8000, 256, 1, coef), false},
      {"MS blocks far larger than their samples need", test::Ms(1, 8000, 65535, 500, coef), false},
      {"MS 33 coefficient pairs", test::Ms(1, 8000, 256, 500, coef33), false},
      {"MS 40 pairs declared, 7 given", test::Ms(1, 8000, 256, 500, coef, 40), false},
      {"first IMA block with step index 89", test::Ima(1, 8000, 256, 505), true, 2, 89},
      {"first IMA stereo block, channel 1 step index 200", test::Ima(2, 8000, 256, 249), true, 6, 200},
      {"first MS block with predictor index 7 of 7", test::Ms(1, 8000, 256, 500, coef), true, 0, 7},
      {"first MS stereo block, channel 1 predictor 7 of 7", test::Ms(2, 8000, 256, 244, coef), true, 1, 7},
  };
  for (const auto& c : cases) {
    Bytes data(2 * c.format.blockAlign, 0x37);
    for (size_t at = 0; at < data.size(); at += c.format.blockAlign)
      for (int h = 0; h < 8 * c.format.channels && at + h < data.size(); ++h) data[at + h] = 0;
    if (c.firstHeaderByte >= 0) data[c.firstHeaderByte] = static_cast<uint8_t>(c.value);
    int frames = std::max(c.format.samplesPerBlock, 1);
    test::WriteFile(dir / "a.wav", test::MakeAdpcmWav(c.format, frames, data));
    in.SetFileName(dir / "a.wav");
    in.OpenFile();
    // Every refusal is a known coding in a shape we do not decode.
    const TWavType coding = c.format.tag == 17 ? wtDVIADPCM : wtMSADPCM;
    EXPECT_EQ(in.WavType(), coding) << c.why;
    EXPECT_EQ(in.FormatSupported(), c.readable) << c.why;
    in.CloseFile();
    const std::vector<int16_t> pcm = test::ReadAllS16(in);
    if (c.readable) EXPECT_EQ(pcm.size(), static_cast<size_t>(frames * c.format.channels)) << c.why;
    else EXPECT_EQ(pcm.size(), 0u) << c.why;
    EXPECT_EQ(in.ReadReport().DamagedBlocks, c.firstHeaderByte >= 0 ? 1 : 0) << c.why;
    if (c.firstHeaderByte >= 0) {
      const size_t firstBlock = std::min(pcm.size(), static_cast<size_t>(c.format.samplesPerBlock * c.format.channels));
      EXPECT_TRUE(std::all_of(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(firstBlock),
                              [](int16_t v) { return v == 0; }))
          << c.why << ": the damaged block is silence";
    }
  }
}

}  // namespace
}  // namespace qm
