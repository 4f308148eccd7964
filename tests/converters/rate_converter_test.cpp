// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "converters/audio_converters.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace converter_messages;
using test::BytesToS16;
using test::Drain;
using test::kOddSizes;
using test::kOnePass;
using test::S16ToBytes;
using test::TPcmSource;


// The conversion evaluated directly over the whole signal, with no blocks:
// what the converter must deliver however it is read. `raw` receives the
// sums before rounding and clipping.
std::vector<int16_t> Reference(const std::vector<int16_t>& x, int ch, int64_t inRate, int64_t outRate,
                               const std::vector<double>& K, std::vector<double>* raw = nullptr) {
  const int wd = static_cast<int>(K.size());
  const int64_t frames = static_cast<int64_t>(x.size()) / ch;
  std::vector<double> sums;
  if (inRate > outRate) {
    int64_t phase = outRate;
    for (int64_t j = 0; j < frames; ++j) {
      if (phase > outRate) {
        phase -= outRate;
        continue;
      }
      for (int c = 0; c < ch; ++c) {
        double y = 0;
        for (int k = 0; k < wd; ++k) y += K[wd - 1 - k] * (j - k >= 0 ? x[(j - k) * ch + c] : 0);
        sums.push_back(y);
      }
      phase += inRate - outRate;
    }
  } else {
    std::vector<double> v;  // the interpolated stream, frame by frame
    int64_t phase = 0;
    for (int64_t j = 0; j < frames; ++j) {
      for (; phase < outRate; phase += inRate)
        for (int c = 0; c < ch; ++c) {
          int64_t a = j > 0 ? x[(j - 1) * ch + c] : 0, b = x[j * ch + c];
          v.push_back(std::nearbyint(static_cast<double>((outRate - phase) * a + phase * b) / outRate));
        }
      phase -= outRate;
    }
    const size_t n = v.size() / ch;
    sums.assign((n + wd) * ch, 0.0);
    for (size_t i = 0; i < n; ++i)
      for (int k = 0; k < wd; ++k)
        for (int c = 0; c < ch; ++c) sums[(i + k) * ch + c] += v[i * ch + c] * K[k];
    sums.resize(n * ch);  // the sums still open at the end are not delivered
  }
  std::vector<int16_t> out;
  for (double y : sums) out.push_back(static_cast<int16_t>(std::clamp(std::nearbyint(y), -32768.0, 32767.0)));
  if (raw) *raw = sums;
  return out;
}

struct Conversion {
  int channels, inRate, outRate;
};

// A rate converter reading a fresh source; everything is owned by `owner`.
struct Chain {
  TComponent owner;
  TPcmSource* source;
  TRateConverter* conv;
  Chain(Conversion c, const test::Bytes& data, int32_t piece = 1 << 30, int bits = 16) {
    source = new TPcmSource(&owner, {bits, c.channels, c.inRate}, data, piece);
    conv = new TRateConverter(&owner);
    conv->SetInput(source);
    conv->SetOutSampleRate(c.outRate);
    conv->SetKernelWidth(30);
    conv->SetFilterWindow(fwBlackman);
  }
  std::vector<int16_t> Convert(const std::vector<int32_t>& pattern) {
    conv->StartReading();
    auto out = BytesToS16(Drain(*conv, pattern));
    conv->FinishReading();
    return out;
  }
};

// White-ish noise at half scale: every tap and every carried value matters.
std::vector<int16_t> Noise(size_t samples) {
  std::vector<int16_t> s(samples);
  uint32_t r = 12345;
  for (auto& v : s) {
    r = r * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int32_t>(r >> 16) - 32768) / 2;
  }
  return s;
}

TEST(RateConverter, ReadingInOddPiecesEqualsOnePassAndTheDirectFilter) {
  const Conversion cases[] = {
      {2, 44100, 11025},  // the MP3 pipeline's setting
      {1, 44100, 11025},
      {2, 48000, 44100},  // a grid that does not divide
      {2, 22050, 44100},
      {1, 8000, 11025},
      {2, 44100, 44100},  // equal rates take the interpolating path
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.inRate << " -> " << c.outRate);
    // 45000 frames: several blocks, the last one partial.
    auto x = Noise(45000u * c.channels);
    auto data = S16ToBytes(x);
    Chain whole(c, data), pieces(c, data, 333);
    auto once = whole.Convert(kOnePass);
    auto odd = pieces.Convert(kOddSizes);
    auto expected = Reference(x, c.channels, c.inRate, c.outRate, whole.conv->Kernel());
    ASSERT_EQ(once.size(), expected.size());
    EXPECT_TRUE(once == expected) << "first difference at "
                                  << std::mismatch(once.begin(), once.end(), expected.begin()).first - once.begin();
    EXPECT_TRUE(odd == once);
    EXPECT_EQ(whole.source->finishes, 1);
  }
}

TEST(RateConverter, UpsamplingToHighAndUnevenRatesMatchesTheDirectFilterInAnyPieces) {
  // Weights and numerators beyond 16 bits (output rates above 65536 Hz),
  // and grids whose phase runs through many values before it repeats.
  const Conversion cases[] = {
      {2, 44100, 48000},
      {1, 22050, 96000},
      {2, 44100, 192000},
      {1, 44100, 44101},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.inRate << " -> " << c.outRate);
    auto x = Noise(20000u * c.channels);
    auto data = S16ToBytes(x);
    Chain whole(c, data), pieces(c, data, 333);
    auto once = whole.Convert(kOnePass);
    EXPECT_TRUE(once == Reference(x, c.channels, c.inRate, c.outRate, whole.conv->Kernel()));
    EXPECT_TRUE(pieces.Convert(kOddSizes) == once);
  }
}

TEST(RateConverter, DownsamplingToAQuarterKeepsEveryFourthFrame) {
  auto x = test::SineS16(2, 44100, 10001);
  Chain chain({2, 44100, 11025}, x);
  TRateConverter& conv = *chain.conv;
  conv.StartReading();
  EXPECT_EQ(conv.Ratio(), 0.25f);
  EXPECT_EQ(conv.ChunkBytes(), 32768);
  EXPECT_EQ(conv.Cutoff(), 0.1f);
  // A full block of 8192 frames gives 2048 frames.
  std::vector<uint8_t> buf(65536);
  ASSERT_EQ(conv.ReadData(buf.data(), 65536), 8192);
  // The first output is computed at the first source frame with silence
  // before it: the last tap times that frame.
  auto in = BytesToS16(x), out = BytesToS16(test::Bytes(buf.begin(), buf.begin() + 8192));
  const double k29 = conv.Kernel()[29];
  EXPECT_EQ(out[0], static_cast<int16_t>(std::nearbyint(k29 * in[0])));
  EXPECT_EQ(out[1], static_cast<int16_t>(std::nearbyint(k29 * in[1])));
  // The rest: 10001 - 8192 = 1809 frames give frames 8192, 8196, ... 10000.
  EXPECT_EQ(conv.ReadData(buf.data(), 65536), 453 * 4);
  EXPECT_EQ(conv.ReadData(buf.data(), 65536), 0);
  conv.FinishReading();
}

TEST(RateConverter, UpsamplingToDoubleGivesTwoFramesPerSourceFrame) {
  Chain chain({2, 22050, 44100}, test::SineS16(2, 22050, 5000));
  TRateConverter& conv = *chain.conv;
  conv.StartReading();
  EXPECT_EQ(conv.Ratio(), 2.0f);
  EXPECT_EQ(conv.ChunkBytes(), 16384);
  EXPECT_EQ(conv.Cutoff(), 0.2f);
  std::vector<uint8_t> buf(65536);
  EXPECT_EQ(conv.ReadData(buf.data(), 65536), 32768);  // 4096 frames -> 8192
  EXPECT_EQ(conv.ReadData(buf.data(), 65536), (5000 - 4096) * 2 * 4);
  EXPECT_EQ(conv.ReadData(buf.data(), 65536), 0);
  conv.FinishReading();
}

TEST(RateConverter, ConstantSignalStaysConstantOnceTheFilterHasFilled) {
  for (Conversion c : {Conversion{2, 44100, 11025}, Conversion{1, 11025, 44100}, Conversion{2, 32000, 32000}}) {
    SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
    Chain chain(c, S16ToBytes(std::vector<int16_t>(20000u * c.channels, -12345)));
    auto out = chain.Convert(kOnePass);
    ASSERT_GT(out.size(), 200u);
    EXPECT_TRUE(std::all_of(out.begin() + 60 * c.channels, out.end(), [](int16_t v) { return v == -12345; }));
  }
}

TEST(RateConverter, FullScaleOvershootIsClippedNotWrapped) {
  // A full-scale square wave: the filter rings past both ends of the range.
  std::vector<int16_t> square;
  for (int i = 0; i < 8000; ++i) square.push_back((i / 40) % 2 ? -32768 : 32767);
  for (Conversion c : {Conversion{1, 44100, 11025}, Conversion{1, 22050, 44100}}) {
    SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
    Chain chain(c, S16ToBytes(square));
    auto out = chain.Convert(kOnePass);
    std::vector<double> raw;
    auto expected = Reference(square, 1, c.inRate, c.outRate, chain.conv->Kernel(), &raw);
    ASSERT_GT(*std::max_element(raw.begin(), raw.end()), 32768.0) << "the case must overshoot";
    ASSERT_LT(*std::min_element(raw.begin(), raw.end()), -32769.0);
    ASSERT_EQ(out.size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] > 32767) {
        EXPECT_EQ(out[i], 32767) << i;
      } else if (raw[i] < -32768) {
        EXPECT_EQ(out[i], -32768) << i;
      }
    }
    EXPECT_TRUE(out == expected);
  }
}

TEST(RateConverter, SizeFollowsTheRatioAndPositionEndsThere) {
  struct Case {
    int32_t sourceBytes;
    Conversion c;
    int32_t size;
  } cases[] = {
      {100002, {2, 44100, 11025}, 25000},  // 25000.5 rounds to even
      {100006, {2, 44100, 11025}, 25002},  // 25001.5 rounds to even
      {40000, {2, 22050, 44100}, 80000},
  };
  for (const Case& k : cases) {
    Chain chain(k.c, test::Bytes(static_cast<size_t>(k.sourceBytes), 0));
    chain.conv->StartReading();
    EXPECT_EQ(chain.conv->Size, k.size);
    Drain(*chain.conv, kOddSizes);
    EXPECT_EQ(chain.conv->Position, k.size);
    chain.conv->FinishReading();
  }
  // A source that cannot tell its size: the converter cannot either.
  Chain unknown({2, 44100, 11025}, test::Bytes(4000, 0));
  unknown.source->sizeUnknown = true;
  unknown.conv->StartReading();
  EXPECT_EQ(unknown.conv->Size, -1);
  EXPECT_EQ(Drain(*unknown.conv, kOddSizes).size(), 1000u);
  EXPECT_EQ(unknown.conv->Position, 1000);
  unknown.conv->FinishReading();
}

TEST(RateConverter, BlocksWithoutOutputDoNotEndTheData) {
  // 2 Hz from 44100 Hz keeps frames 0, 22050 and 44100; the blocks in
  // between give nothing, which must not read as the end of the data.
  Chain chain({2, 44100, 2}, test::Bytes(50000u * 4, 0));
  EXPECT_EQ(chain.Convert(kOnePass).size(), 3u * 2);
}

TEST(RateConverter, SettingsKeepTheirLimitsAndFreezeDuringARun) {
  TComponent owner;
  auto* source = new TPcmSource(&owner, {}, test::Bytes(400, 0));
  auto* conv = new TRateConverter(&owner);
  EXPECT_EQ(conv->OutSampleRate(), 22050);
  EXPECT_EQ(conv->KernelWidth(), 30);
  EXPECT_EQ(conv->FilterWindow(), fwBlackman);
  EXPECT_EQ(conv->BitsPerSample(), 16);
  conv->SetOutSampleRate(0);
  conv->SetOutSampleRate(-8000);
  conv->SetKernelWidth(1);
  EXPECT_EQ(conv->OutSampleRate(), 22050);
  EXPECT_EQ(conv->KernelWidth(), 30);
  conv->SetKernelWidth(2);
  EXPECT_EQ(conv->KernelWidth(), 2);

  conv->SetInput(source);
  conv->StartReading();
  conv->SetOutSampleRate(8000);
  conv->SetKernelWidth(16);
  conv->SetFilterWindow(fwHann);  // stored at once, used by the next run
  EXPECT_EQ(conv->OutSampleRate(), 22050);
  EXPECT_EQ(conv->SampleRate(), 22050);
  EXPECT_EQ(conv->KernelWidth(), 2);
  EXPECT_EQ(conv->FilterWindow(), fwHann);
  conv->FinishReading();
  conv->SetOutSampleRate(8000);
  EXPECT_EQ(conv->SampleRate(), 8000);
}

TEST(RateConverter, MisuseAndUnreadableSourcesAreRefused) {
  TComponent owner;
  auto* conv = new TRateConverter(&owner);
  uint8_t buf[4];
  try {
    conv->StartReading();
    ADD_FAILURE();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), kInputNotAssigned);
  }
  EXPECT_THROW(conv->Channels(), EAudioException);
  try {
    conv->ReadData(buf, 4);
    ADD_FAILURE();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), kTheStreamIsNotOpened);
  }

  // Sources whose bytes would be misread as 16-bit mono or stereo.
  const TPcmSource::Format unreadable[] = {
      {8, 2, 44100},   // 8-bit samples
      {24, 2, 44100},  // 24-bit samples
      {16, 3, 44100},  // more than two channels
      {16, 2, 0},      // no sample rate
  };
  for (auto f : unreadable) {
    SCOPED_TRACE(testing::Message() << f.bits << " bits " << f.channels << " ch " << f.rate << " Hz");
    auto* source = new TPcmSource(&owner, f, test::Bytes(64, 0));
    conv->SetInput(source);
    try {
      conv->StartReading();
      ADD_FAILURE();
    } catch (const EAudioException& e) {
      EXPECT_STREQ(e.what(), kRateSourceUnsupported);
    }
    EXPECT_EQ(source->starts, 0) << "the source is not left started";
    EXPECT_FALSE(conv->Busy);
  }
}

}  // namespace
}  // namespace qm
