// SPDX-License-Identifier: GPL-3.0-or-later
// The block codecs on their own: hand-computed samples for the rules that
// are easy to get subtly wrong, the stereo layouts, and the encoder.

#include <gtest/gtest.h>

#include <random>

#include "tests/wav_adpcm/adpcm_fixtures.h"
#include "wav/ima_adpcm.h"
#include "wav/ms_adpcm.h"
#include "wav/pcm16.h"

namespace qm {
namespace {

using test::Bytes;

std::vector<int16_t> Samples(const Bytes& bytes, int count) {
  return test::BytesToS16(Bytes(bytes.begin(), bytes.begin() + 2 * count));
}

TEST(ImaCodec, DecodesCodesByTheStepRules) {
  struct Case {
    const char* why;
    int16_t predictor;
    uint8_t index;
    uint8_t codes;  // low nibble first
    std::vector<int16_t> want;
  };
  const Case cases[] = {
      // step 7: 7>>3 + 7 + 3 + 1 = 11, index 0 -> 8; step 16: 16>>3 = 2.
      {"each code bit adds its own truncated part of the step", 0, 0, 0x07, {0, 11, 13}},
      {"the lower bound is -32767, not -32768", -32760, 88, 0xFF, {-32760, -32767, -32767}},
      {"the upper bound is 32767", 32760, 88, 0x77, {32760, 32767, 32767}},
      // 0xC at index 88 would take the index to 90; held at 88 the next
      // code 1 adds 4095 + 8191 to -32767, and lowers the index again.
      {"the step index is held at 88", 0, 88, 0x1C, {0, -32767, -20481}},
  };
  for (const auto& c : cases) {
    uint8_t block[5] = {0, 0, c.index, 0, c.codes};
    StoreS16(block, c.predictor);
    TIMAChannel state;
    ASSERT_TRUE(LoadIMAHeader(block, 1, &state));
    Bytes out(6);
    EXPECT_EQ(DecodeIMAMono(block + 4, out.data(), 1, state), 3);
    EXPECT_EQ(Samples(out, 3), c.want) << c.why;
  }
}

TEST(ImaCodec, HeaderWithStepIndexBeyondTheTableIsRefused) {
  uint8_t stereo[8] = {0, 0, 88, 0, 0, 0, 89, 0};
  TIMAChannel state[2];
  EXPECT_TRUE(LoadIMAHeader(stereo, 1, state));
  EXPECT_FALSE(LoadIMAHeader(stereo, 2, state));
}

// Stereo is two mono streams, interleaved in groups of 4 code bytes per
// channel: decoding each channel's bytes as a mono block must give the
// stereo block's columns.
TEST(ImaCodec, StereoBlockIsTwoInterleavedMonoStreams) {
  std::mt19937 rng(7);
  for (int codeBytes : {8, 64, 504, 12}) {  // 12: a last group of 4 bytes
    Bytes block(8 + codeBytes);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    block[2] = 10;
    block[6] = 60;
    Bytes mono[2];
    for (int c = 0; c < 2; ++c) {
      mono[c] = {block[4 * c], block[4 * c + 1], block[4 * c + 2], 0};
      for (int i = 0; i < codeBytes; ++i) {
        // Bytes of a channel beyond the block read as zero.
        int at = (i / 4) * 8 + i % 4 + 4 * c;
        if (i < codeBytes / 2 || at < codeBytes) mono[c].push_back(at < codeBytes ? block[8 + at] : 0);
      }
    }
    TIMAChannel st[2];
    ASSERT_TRUE(LoadIMAHeader(block.data(), 2, st));
    Bytes out(4 * (codeBytes + 1));
    ASSERT_EQ(DecodeIMAStereo(block.data() + 8, out.data(), codeBytes, st), codeBytes + 1);
    std::vector<int16_t> stereo = test::BytesToS16(out);
    for (int c = 0; c < 2; ++c) {
      TIMAChannel m;
      ASSERT_TRUE(LoadIMAHeader(mono[c].data(), 1, &m));
      Bytes one(2 * (2 * (mono[c].size() - 4) + 1));
      DecodeIMAMono(mono[c].data() + 4, one.data(), static_cast<int32_t>(mono[c].size() - 4), m);
      std::vector<int16_t> want = test::BytesToS16(one);
      for (int f = 0; f <= codeBytes; ++f)
        ASSERT_EQ(stereo[2 * f + c], want[f]) << "code bytes " << codeBytes << " channel " << c << " frame " << f;
    }
  }
}

TEST(ImaCodec, EncodedBlocksDecodeCloseToTheInput) {
  for (int channels : {1, 2}) {
    for (int blockAlign : {256, 516, 2048}) {  // 516: stereo codes end in half a group
      std::vector<int16_t> pcm = test::TestSignal(channels, 22050, 20000);
      pcm.resize(pcm.size() * 3 / 4 / channels * channels);  // the sine part
      Bytes data = test::EncodeIMABlocks(pcm, channels, blockAlign);
      const int perBlock = IMAFramesPerBlock(blockAlign, channels);
      std::vector<int16_t> decoded;
      for (size_t at = 0; at < data.size(); at += blockAlign) {
        TIMAChannel st[2];
        ASSERT_TRUE(LoadIMAHeader(data.data() + at, channels, st));
        Bytes out(2 * channels * perBlock);
        int32_t codeBytes = blockAlign - 4 * channels;
        if (channels == 2) DecodeIMAStereo(data.data() + at + 8, out.data(), codeBytes, st);
        else DecodeIMAMono(data.data() + at + 4, out.data(), codeBytes, st[0]);
        auto s = test::BytesToS16(out);
        decoded.insert(decoded.end(), s.begin(), s.end());
      }
      // A stereo block of 516 bytes leaves channel 1's last 8 codes at 0
      // (their bytes would lie beyond the block): a little lower, still
      // close. A wrong layout or state rule gives well under 10 dB.
      double floor = channels == 2 && blockAlign % 8 == 4 ? 20.0 : 25.0;
      EXPECT_GT(test::SnrDb(pcm, decoded), floor) << channels << " channels, block " << blockAlign;
    }
  }
}

TEST(MsCodec, DecodesCodesByThePredictionRules) {
  struct Case {
    const char* why;
    int16_t coef1, coef2;
    int16_t delta, sample1, sample2;
    uint8_t codes;  // high nibble first
    std::vector<int16_t> want;  // sample2, sample1, then one per code
  };
  const Case cases[] = {
      {"a negative prediction is truncated toward zero: -300 / 256 gives -1", 1, 0, 16, -300, 0, 0x00,
       {0, -300, -1, 0}},
      // 16 * 230 / 256 = 14 is raised to 16, so the second code adds 16 again.
      {"delta never falls below 16", 0, 0, 16, 0, 0, 0x11, {0, 0, 16, 16}},
      {"a sample may reach -32768", 256, 0, 16, -32768, 0, 0x80, {0, -32768, -32768, -32768}},
      // -32768 * 307 / 256 = -39296 is stored as a 16-bit value: 26240.
      {"a header delta's update wraps to 16 bits", 0, 0, -32768, 0, 0, 0x41, {0, 0, -32768, 26240}},
      // 2 * (-32768 * -32768) does not fit 32 bits and wraps to -2^31;
      // computed wider it would be +2^31 and give 32767.
      {"the weighted sum is a 32-bit quantity", -32768, -32768, 16, -32768, -32768, 0x00,
       {-32768, -32768, -32768, -32768}},
  };
  for (const auto& c : cases) {
    uint8_t block[8] = {0};
    StoreS16(block + 1, c.delta);
    StoreS16(block + 3, c.sample1);
    StoreS16(block + 5, c.sample2);
    block[7] = c.codes;
    int16_t coefficients[2] = {c.coef1, c.coef2};
    TMSChannel state;
    ASSERT_TRUE(LoadMSHeader(block, 1, 1, &state));
    Bytes out(8);
    EXPECT_EQ(DecodeMSMono(block + 7, out.data(), 4, state, coefficients), 4);
    EXPECT_EQ(Samples(out, 4), c.want) << c.why;
  }
}

TEST(MsCodec, HeaderWithPredictorBeyondTheCoefficientsIsRefused) {
  uint8_t stereo[14] = {6, 7};
  TMSChannel state[2];
  EXPECT_TRUE(LoadMSHeader(stereo, 2, 8, state));
  EXPECT_FALSE(LoadMSHeader(stereo, 2, 7, state));
  EXPECT_FALSE(LoadMSHeader(stereo, 1, 0, state));
}

// Stereo: the header fields alternate between the channels, and each code
// byte holds channel 0 in its high nibble and channel 1 in its low one.
TEST(MsCodec, StereoBlockIsTwoInterleavedMonoStreams) {
  std::mt19937 rng(3);
  const auto coefficients = test::StandardMSCoefficients();
  const int samplesPerBlock = 100;
  Bytes block(14 + samplesPerBlock - 2);
  for (auto& b : block) b = static_cast<uint8_t>(rng());
  block[0] = 1;
  block[1] = 5;
  TMSChannel st[2];
  ASSERT_TRUE(LoadMSHeader(block.data(), 2, 7, st));
  Bytes out(4 * samplesPerBlock);
  ASSERT_EQ(DecodeMSStereo(block.data() + 14, out.data(), samplesPerBlock, st, coefficients.data()), samplesPerBlock);
  std::vector<int16_t> stereo = test::BytesToS16(out);
  for (int c = 0; c < 2; ++c) {
    Bytes mono = {block[c], block[2 + 2 * c], block[3 + 2 * c], block[6 + 2 * c], block[7 + 2 * c],
                  block[10 + 2 * c], block[11 + 2 * c]};
    // Two codes of this channel per mono byte, high nibble first.
    for (int i = 14; i + 1 < static_cast<int>(block.size()); i += 2) {
      auto nib = [&](uint8_t b) { return c == 0 ? b >> 4 : b & 15; };
      mono.push_back(static_cast<uint8_t>(nib(block[i]) << 4 | nib(block[i + 1])));
    }
    TMSChannel m;
    ASSERT_TRUE(LoadMSHeader(mono.data(), 1, 7, &m));
    Bytes one(2 * samplesPerBlock);
    ASSERT_EQ(DecodeMSMono(mono.data() + 7, one.data(), samplesPerBlock, m, coefficients.data()), samplesPerBlock);
    std::vector<int16_t> want = test::BytesToS16(one);
    for (int f = 0; f < samplesPerBlock; ++f) ASSERT_EQ(stereo[2 * f + c], want[f]) << "channel " << c << " frame " << f;
  }
}

}  // namespace
}  // namespace qm
