// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "converters/audio_converters.h"
#include "converters/mix_down_converter.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace converter_messages;
using test::Bytes;
using test::PackSamples;
using test::Drain;
using test::kOddSizes;
using test::kOnePass;
using test::TPcmSource;


// `frames` copies of one frame.
std::vector<int64_t> Repeat(const std::vector<int64_t>& frame, int frames) {
  // Samples stay interleaved in file order: Repeat({5, 9}, 2) gives 5, 9, 5, 9. A count of 0 gives
  // an empty vector.
  std::vector<int64_t> all;
  for (int i = 0; i < frames; ++i) all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

// A mix-down converter reading a fresh source at a fixed 48000 Hz. Both components are created
// with `owner` as their owner and nothing here deletes them, so the raw pointers are good only
// while the Chain lives.
struct Chain {
  TComponent owner;
  TPcmSource* source;
  TMixDownConverter* conv;
  Chain(int bits, int channels, const Bytes& data, int32_t piece = 1 << 30) {
    source = new TPcmSource(&owner, {bits, channels, 48000}, data, piece);
    conv = new TMixDownConverter(&owner);
    conv->SetInput(source);
  }
  // One complete run: start, read to the end in the sizes of `pattern`, finish. Because it
  // finishes what it starts, it can be called again on the same chain.
  std::vector<int16_t> Convert(const std::vector<int32_t>& pattern = kOnePass) {
    conv->StartReading();
    Bytes out = Drain(*conv, pattern);
    conv->FinishReading();
    return test::BytesToS16(out);
  }
};

// The comparison is exact, so these formats must get no dither. Eight-bit samples are unsigned
// with 128 as silence: 127 becomes (127 - 128) x 256 = -256, and 255 becomes 127 x 256 = 32512.
TEST(MixDownConverter, SixteenAndEightBitMonoAndStereoComeOutExact) {
  struct Case {
    int bits, channels;
    std::vector<int64_t> in;
    std::vector<int16_t> out;
  } cases[] = {
      {16, 2, {-32768, -1, 0, 32767}, {-32768, -1, 0, 32767}},
      {16, 1, {12345, -12345}, {12345, -12345}},
      // Widened as the sample converter does.
      {8, 1, {0, 127, 128, 255}, {-32768, -256, 0, 32512}},
      {8, 2, {0, 255}, {-32768, 32512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels");
    Chain chain(c.bits, c.channels, PackSamples(c.bits, c.in));
    EXPECT_EQ(chain.conv->BitsPerSample(), 16);
    EXPECT_EQ(chain.conv->Channels(), c.channels);
    EXPECT_EQ(chain.conv->SampleRate(), 48000);
    EXPECT_EQ(chain.Convert(), c.out);
  }
}

// Levels between two 16-bit steps survive as the average of the dithered
// output; rounding without dither would give a constant, truncation a
// level half a step low. Each output stays within a step and a half of the
// exact value.
TEST(MixDownConverter, WideSamplesAreRoundedWithTriangularDither) {
  // One 16-bit step is 256 units of a 24-bit sample and 65536 of a 32-bit one: 100 x 256 + 64 =
  // 25664, and 25664 / 256 = 100.25.
  struct Case {
    int bits;
    int64_t sample;
    double level;  // in 16-bit steps
  } cases[] = {
      {24, 100 * 256 + 64, 100.25},
      {24, -(7 * 256 + 128), -7.5},
      {32, 3 * 65536 + 49152, 3.75},
      {32, -16384, -0.25},
  };
  // With an error of about half a step per sample, the mean of 40000 independent ones strays by
  // about 0.5 / 200 = 0.0025, well inside the 0.02 allowed below.
  constexpr int kFrames = 40000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, level " << c.level);
    Chain chain(c.bits, 1, PackSamples(c.bits, Repeat({c.sample}, kFrames)));
    const std::vector<int16_t> out = chain.Convert();
    ASSERT_EQ(out.size(), static_cast<size_t>(kFrames));
    double sum = 0, squares = 0;
    for (int16_t s : out) {
      ASSERT_LT(std::abs(s - c.level), 1.5) << s;
      sum += s;
      squares += (s - c.level) * (s - c.level);
    }
    EXPECT_NEAR(sum / kFrames, c.level, 0.02);
    // Rounded triangular dither: an error power of 1/4 step squared.
    EXPECT_NEAR(squares / kFrames, 0.25, 0.03);
  }
}

TEST(MixDownConverter, FullScaleWideSamplesClipInsteadOfWrapping) {
  for (int bits : {24, 32}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    // The shift is done in 64 bits because 1 << 31 does not fit an int. For 24 bits the ends are
    // 8388607 and -8388608; the upper one is 32767.996 steps, so dither alone can push it past
    // 32767.
    const int64_t top = (int64_t{1} << (bits - 1)) - 1, bottom = -(int64_t{1} << (bits - 1));
    Chain chain(bits, 2, PackSamples(bits, Repeat({top, bottom}, 1000)));
    const std::vector<int16_t> out = chain.Convert();
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      // One step of slack leaves room for the dither. A wrapped value would land at the opposite
      // end of the range and fail.
      EXPECT_GE(out[i], 32766);
      EXPECT_LE(out[i + 1], -32767);
    }
  }
}

TEST(MixDownConverter, SurroundMixesToStereoWithCentreAndSurroundsAtMinusThreeDecibels) {
  // Minus three decibels as a factor, about 0.7071. In the first case the left side is 1000 +
  // 2121.3 + 282.8 = 3404.2; the loud 20000 in the LFE slot would show at once if it leaked in.
  // The rear centre takes the factor twice, as a surround and for the split: 1000 x 0.5 = 500 per
  // side.
  const double g = std::sqrt(0.5);
  struct Case {
    uint32_t mask;
    std::vector<int64_t> frame;  // 16-bit samples in file order
    double left, right;
    const char* why;
  } cases[] = {
      {0, {1000, 2000, 3000, 20000, 400, 800}, 1000 + 3000 * g + 400 * g, 2000 + 3000 * g + 800 * g,
       "5.1 without a mask: FL FR FC LFE BL BR, LFE dropped"},
      {0x60F, {1000, 2000, 3000, 20000, 400, 800}, 1000 + 3000 * g + 400 * g, 2000 + 3000 * g + 800 * g,
       "5.1 with side surrounds mixes the same way"},
      {0xF, {1000, 2000, 3000, 20000}, 1000 + 3000 * g, 2000 + 3000 * g,
       "four channels named FL FR FC LFE are not quad"},
      {0, {1000, 2000, 300, 500}, 1000 + 300 * g, 2000 + 500 * g, "quad without a mask: rear pair"},
      {0, {1000, 2000, 3000}, 1000 + 3000 * g, 2000 + 3000 * g, "three channels: L R C"},
      {0, {0, 0, 0, 0, 1000, 0, 0}, 500, 500, "6.1: the rear centre is shared at -3 dB per side"},
      {0, {0, 0, 0, 0, 0, 0, 0, -900}, 0, -900 * g, "7.1: the last channel is the right side"},
      {0x3F, {30000, 30000, 30000, 0, 30000, 30000}, 32767, 32767, "a mix louder than full scale clips"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int channels = static_cast<int>(c.frame.size());
    Chain chain(16, channels, PackSamples(16, Repeat(c.frame, 500)));
    // Set before the run starts. A mask of 0 leaves the layout to be chosen by the channel count
    // alone.
    chain.conv->SetChannelMask(c.mask);
    EXPECT_EQ(chain.conv->Channels(), 2);
    const std::vector<int16_t> out = chain.Convert();
    ASSERT_EQ(out.size(), 1000u);
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_NEAR(out[i], c.left, 1.5) << "frame " << i / 2;
      ASSERT_NEAR(out[i + 1], c.right, 1.5) << "frame " << i / 2;
    }
  }
}

TEST(MixDownConverter, ReadingInOddPiecesEqualsOnePass) {
  // 24-bit 5.1 over 3.5 blocks, ending on a partial frame that is dropped:
  // the dither goes by sample, so the bytes match whatever the reads.
  const int frames = 3 * TMixDownConverter::kBlockFrames + TMixDownConverter::kBlockFrames / 2;
  std::vector<int64_t> samples;
  for (int i = 0; i < frames * 6; ++i) samples.push_back(static_cast<int64_t>(std::sin(i * 0.001) * 8e6) + i % 7);
  Bytes data = PackSamples(24, samples);
  data.push_back(1);
  data.push_back(2);
  // A frame is 18 bytes, so pieces of 333 bytes end halfway through one and the converter has to
  // carry the rest over to its next read.
  Chain whole(24, 6, data), pieces(24, 6, data, 333);
  const std::vector<int16_t> a = whole.Convert(kOnePass), b = pieces.Convert(kOddSizes);
  EXPECT_EQ(a.size(), static_cast<size_t>(frames) * 2);
  EXPECT_TRUE(a == b);
  // A second run of the same converter repeats itself.
  EXPECT_TRUE(whole.Convert(kOddSizes) == a);
}

// Size is whole source frames times the output frame, which is 2 bytes for mono and 4 otherwise:
// 605 / 6 gives 100 frames, so 400 bytes.
TEST(MixDownConverter, SizeCountsWholeConvertedFrames) {
  struct Case {
    int bits, channels;
    int32_t sourceSize;  // -1: the source cannot tell
    int32_t size;
  } cases[] = {
      {24, 2, 600, 400},
      {24, 2, 605, 400},  // the partial frame is no frame
      {16, 6, 1200, 400},
      {32, 1, 400, 200},
      {8, 8, 800, 400},
      {24, 6, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels, " << c.sourceSize);
    Chain chain(c.bits, c.channels, Bytes(c.sourceSize < 0 ? 120 : static_cast<size_t>(c.sourceSize), 7));
    // Must be set before StartReading, after which Size is checked. The 120 bytes give the
    // unknown-size case real data to drain.
    chain.source->sizeUnknown = c.sourceSize < 0;
    chain.conv->StartReading();
    EXPECT_EQ(chain.conv->Size, c.size);
    Drain(*chain.conv, kOddSizes);
    if (c.size >= 0) {
      EXPECT_EQ(chain.conv->Position, c.size);
    }
    chain.conv->FinishReading();
  }
}

TEST(MixDownConverter, RefusesWhatItCannotReadBeforeStartingTheSource) {
  struct Case {
    int bits, channels;
    const char* why;
  } cases[] = {
      {12, 2, "no whole-byte width"},
      {64, 2, "wider than the reader delivers"},
      {16, 9, "more channels than any layout"},
      {16, 0, "no channel at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Chain chain(c.bits, c.channels, Bytes(64, 0));
    EXPECT_THROW(chain.conv->StartReading(), EAudioException);
    // The format is checked first, so a refusal leaves neither the source started nor the
    // converter busy.
    EXPECT_EQ(chain.source->starts, 0);
    EXPECT_FALSE(chain.conv->Busy);
  }
  TMixDownConverter alone;
  try {
    alone.StartReading();
    FAIL() << "started without a source";
  } catch (const EAudioException& e) {
    // Other refusals throw the same exception type, so the text is what tells this one apart.
    EXPECT_STREQ(e.what(), kInputNotAssigned);
  }
  uint8_t b[4];
  EXPECT_THROW(alone.ReadData(b, 4), EAudioException);
}

}  // namespace
}  // namespace qm
