// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "encoders/pcm_to_float.h"
#include "pipeline/audio_classes.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::PackSamples;

// Converts `pcm` and returns the encoder's channels.
std::vector<std::vector<float>> Convert(int bits, int channels, uint32_t mask, const Bytes& pcm) {
  TPcmToFloat unpack;
  unpack.SetUp(bits, channels, mask);
  const int32_t frames = static_cast<int32_t>(pcm.size()) / unpack.FrameBytes();
  std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(frames, -9.0f));
  std::vector<float*> to;
  for (auto& c : out) to.push_back(c.data());
  unpack.Convert(pcm.data(), frames, to.data());
  return out;
}

TEST(PcmToFloat, EveryWidthSpansMinusOneToJustBelowOneAtFullResolution) {
  struct Case {
    int bits;
    int64_t sample;
    float value;
  } cases[] = {
      {8, 0, -1.0f}, {8, 128, 0.0f}, {8, 255, 127.0f / 128},
      {16, -32768, -1.0f}, {16, -1, -1.0f / 32768}, {16, 32767, 32767.0f / 32768},
      // The lowest bit of a 24-bit sample is kept: 16 bits would lose it.
      {24, -8388608, -1.0f}, {24, 1, 1.0f / 8388608}, {24, -1, -1.0f / 8388608}, {24, 8388607, 8388607.0f / 8388608},
      {32, int64_t{-1} << 31, -1.0f}, {32, 256, 1.0f / 8388608}, {32, 1, 1.0f / 2147483648.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, sample " << c.sample);
    EXPECT_EQ(Convert(c.bits, 1, 0, PackSamples(c.bits, {c.sample}))[0][0], c.value);
  }
}

TEST(PcmToFloat, SixteenBitStereoGivesTheSameFloatsAsBefore) {
  // Files that converted before must encode to the same bytes: every 16-bit
  // value must give exactly s / 32768 as a single-precision division.
  std::vector<int64_t> samples;
  for (int32_t s = -32768; s <= 32767; ++s) samples.push_back(s);
  const auto out = Convert(16, 2, 0, PackSamples(16, samples));
  for (size_t i = 0; i < samples.size(); ++i) {
    const float expected = static_cast<float>(static_cast<int16_t>(samples[i])) / 32768.0f;
    ASSERT_EQ(out[i % 2][i / 2], expected) << samples[i];
  }
}

TEST(PcmToFloat, SurroundChannelsLandInTheVorbisOrder) {
  struct Case {
    uint32_t mask;
    int channels;
    std::vector<int> vorbisOrder;  // the WAV channel found at each Vorbis place
  } cases[] = {
      {0, 3, {0, 2, 1}},
      {0, 6, {0, 2, 1, 4, 5, 3}},
      {0x60F, 6, {0, 2, 1, 4, 5, 3}},
      {0, 8, {0, 2, 1, 6, 7, 4, 5, 3}},
      {0x7, 6, {0, 2, 1, 3, 4, 5}},  // channels past the mask keep their order after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, mask " << c.mask);
    // Frame f holds, in WAV channel w, the value 100 * w + f.
    std::vector<int64_t> samples;
    for (int f = 0; f < 5; ++f)
      for (int w = 0; w < c.channels; ++w) samples.push_back(100 * w + f);
    const auto out = Convert(24, c.channels, c.mask, PackSamples(24, samples));
    for (int place = 0; place < c.channels; ++place)
      for (int f = 0; f < 5; ++f)
        EXPECT_EQ(std::lround(out[static_cast<size_t>(place)][static_cast<size_t>(f)] * 8388608.0f),
                  100 * c.vorbisOrder[static_cast<size_t>(place)] + f)
            << "place " << place << ", frame " << f;
  }
}

TEST(PcmToFloat, RefusesShapesItCannotEncode) {
  for (auto [bits, channels] : std::vector<std::pair<int, int>>{{12, 2}, {64, 1}, {16, 0}, {16, 9}}) {
    TPcmToFloat unpack;
    EXPECT_FALSE(TPcmToFloat::Accepts(bits, channels));
    EXPECT_THROW(unpack.SetUp(bits, channels, 0), EAudioException) << bits << " bits, " << channels << " channels";
  }
}

}  // namespace
}  // namespace qm
