// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "converters/audio_converters.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_measure.h"

namespace qm {
namespace {

using namespace converter_messages;
using test::BytesToS16;
using test::Drain;
using test::kOddSizes;
using test::kOnePass;
using test::S16ToBytes;
using test::TPcmSource;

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
  }
  std::vector<int16_t> Convert(const std::vector<int32_t>& pattern) {
    conv->StartReading();
    auto out = BytesToS16(Drain(*conv, pattern));
    conv->FinishReading();
    return out;
  }
};

std::vector<int16_t> Convert(Conversion c, const std::vector<int16_t>& x, const std::vector<int32_t>& pattern = kOnePass) {
  Chain chain(c, S16ToBytes(x));
  return chain.Convert(pattern);
}

// White-ish noise at half scale.
std::vector<int16_t> Noise(size_t samples) {
  std::vector<int16_t> s(samples);
  uint32_t r = 12345;
  for (auto& v : s) {
    r = r * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int32_t>(r >> 16) - 32768) / 2;
  }
  return s;
}

// round(frames x out / in), halves up.
int64_t Share(int64_t frames, int64_t inRate, int64_t outRate) { return (2 * frames * outRate + inRate) / (2 * inRate); }

// The middle of a converted tone, away from the start and the end of the
// signal where a band-limited converter rings.
std::vector<double> Middle(const std::vector<int16_t>& out, int channels, int channel, int rate) {
  auto x = test::Channel(out, channels, channel);
  const size_t edge = static_cast<size_t>(rate / 10);
  return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(edge), x.end() - static_cast<std::ptrdiff_t>(edge));
}

TEST(RateConverter, ReadingInOddPiecesEqualsOnePassBitForBit) {
  const Conversion cases[] = {
      {2, 44100, 11025},  // the MP3 pipeline's setting
      {1, 44100, 11025},
      {2, 48000, 11025},
      {2, 48000, 44100},  // a grid that does not divide
      {2, 22050, 44100},
      {1, 8000, 11025},
      {2, 44100, 192000},
      {1, 44100, 44101},
      {2, 44100, 44100},  // equal rates pass through
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.inRate << " -> " << c.outRate);
    // 45000 frames: several blocks, the last one partial.
    auto x = Noise(45000u * c.channels);
    auto data = S16ToBytes(x);
    Chain whole(c, data), pieces(c, data, 333);
    auto once = whole.Convert(kOnePass);
    auto odd = pieces.Convert(kOddSizes);
    EXPECT_EQ(once.size(), static_cast<size_t>(Share(45000, c.inRate, c.outRate) * c.channels));
    EXPECT_TRUE(odd == once) << "first difference at "
                             << std::mismatch(odd.begin(), odd.end(), once.begin()).first - odd.begin();
    EXPECT_EQ(whole.source->finishes, 1);
    if (c.inRate == c.outRate) {
      EXPECT_TRUE(once == x);
    }
  }
}

// A -6 dBFS 997 Hz tone measured on the converter's own 16-bit output:
// noise and distortion at the 16-bit floor, no spur near the tone's level.
TEST(RateConverter, ToneComesOutCleanAtEveryRatio) {
  const Conversion cases[] = {
      {2, 48000, 11025}, {2, 48000, 44100}, {1, 44100, 11025}, {2, 44100, 48000}, {2, 22050, 44100}, {1, 32000, 22050},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.inRate << " -> " << c.outRate);
    const double level = 0.5;  // -6 dBFS
    auto out = Convert(c, test::ToneS16(997, level, c.inRate, c.channels, c.inRate * 2));
    for (int ch = 0; ch < c.channels; ++ch) {
      const auto fit = test::FitTone(Middle(out, c.channels, ch, c.outRate), 997.0 / c.outRate);
      EXPECT_NEAR(test::Db(fit.Amplitude / level), 0, 0.05);
      EXPECT_LE(test::Db(fit.NoiseRms * std::sqrt(2.0) / fit.Amplitude), -84) << "noise and distortion";
      EXPECT_LE(test::Db(test::StrongestComponent(fit.Rest) / fit.Amplitude), -100) << "strongest spur";
    }
  }
}

TEST(RateConverter, WhatTheNewRateCannotHoldIsRemoved) {
  struct Case {
    Conversion c;
    double hz;  // above the output's Nyquist frequency
  } cases[] = {
      {{1, 48000, 11025}, 7000},   // would fold back to 4025 Hz
      {{2, 44100, 11025}, 9000},
      {{1, 44100, 22050}, 15000},
      {{1, 96000, 44100}, 30000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.hz << " Hz, " << k.c.inRate << " -> " << k.c.outRate);
    auto out = Convert(k.c, test::ToneS16(k.hz, 0.5, k.c.inRate, k.c.channels, k.c.inRate));
    const auto x = Middle(out, k.c.channels, 0, k.c.outRate);
    const double folded = k.c.outRate - k.hz;  // where an alias would land
    EXPECT_LE(test::Db(test::LevelAt(x, folded / k.c.outRate) / 0.5), -90);
    EXPECT_LE(test::Db(test::StrongestComponent(x) / 0.5), -90);
  }
}

TEST(RateConverter, PassbandIsFlatToNinetyPercentOfTheLowerNyquistFrequency) {
  for (Conversion c : {Conversion{1, 48000, 11025}, Conversion{1, 44100, 48000}, Conversion{1, 44100, 22050}}) {
    const double top = 0.45 * std::min(c.inRate, c.outRate);
    for (double hz : {100.0, 0.1 * top, 0.5 * top, 0.8 * top, top}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz, " << c.inRate << " -> " << c.outRate);
      auto out = Convert(c, test::ToneS16(hz, 0.5, c.inRate, 1, c.inRate));
      const auto fit = test::FitTone(Middle(out, 1, 0, c.outRate), hz / c.outRate);
      EXPECT_NEAR(test::Db(fit.Amplitude / 0.5), 0, 0.1);
    }
  }
}

// Stretches of one recording converted apart, each with its neighbours as
// context, join into what the whole converted at once gives.
TEST(RateConverter, StretchesConvertedApartJoinAsTheWhole) {
  const Conversion cases[] = {{2, 44100, 11025}, {2, 48000, 11025}, {1, 48000, 44100}, {2, 44100, 48000}, {1, 44100, 44100}};
  for (const Conversion& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.inRate << " -> " << c.outRate);
    const int64_t frames = 4 * c.inRate + 777;
    // Music-like: a few tones and some noise, so that a cut would show.
    auto x = test::ToneS16(441, 0.3, c.inRate, c.channels, frames);
    auto noise = Noise(x.size());
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(x[i] + noise[i] / 8);
    const auto whole = Convert(c, x);
    const int64_t cuts[] = {0, 5, c.inRate / 3 + 1, 2 * c.inRate + 13, 2 * c.inRate + 4000, frames};
    std::vector<int16_t> joined;
    for (size_t t = 0; t + 1 < std::size(cuts); ++t) {
      const int64_t start = cuts[t], end = cuts[t + 1];
      const int64_t lead = TRateConverter::LeadFor(start, c.inRate, c.outRate);
      const int64_t stop = std::min(frames, end + c.inRate);  // a second of what follows, where there is one
      std::vector<int16_t> piece(x.begin() + (start - lead) * c.channels, x.begin() + stop * c.channels);
      Chain chain(c, S16ToBytes(piece));
      chain.conv->SetSpan({start, end - start, lead});
      chain.conv->StartReading();
      EXPECT_EQ(chain.conv->Size, (Share(end, c.inRate, c.outRate) - Share(start, c.inRate, c.outRate)) * 2 * c.channels);
      auto out = BytesToS16(Drain(*chain.conv, kOddSizes));
      chain.conv->FinishReading();
      EXPECT_EQ(static_cast<int64_t>(out.size()), chain.conv->Size / 2) << "stretch " << t;
      joined.insert(joined.end(), out.begin(), out.end());
    }
    ASSERT_EQ(joined.size(), whole.size());
    int worst = 0;
    for (size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::abs(joined[i] - whole[i]));
    EXPECT_LE(worst, 1);
  }
}

TEST(RateConverter, FullScaleOvershootIsClippedNotWrapped) {
  // A full-scale square wave: the filter rings past both ends of the range.
  std::vector<int16_t> square;
  for (int i = 0; i < 8000; ++i) square.push_back((i / 40) % 2 ? -32768 : 32767);
  for (Conversion c : {Conversion{1, 44100, 11025}, Conversion{1, 22050, 44100}}) {
    SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
    auto out = Convert(c, square);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
    // A wrapped value would jump by most of the range from one sample to the next.
    for (size_t i = 1; i < out.size(); ++i) ASSERT_LT(std::abs(out[i] - out[i - 1]), 50000) << i;
  }
}

TEST(RateConverter, SizeIsTheRoundedShareAndPositionEndsThere) {
  struct Case {
    int32_t sourceBytes;
    Conversion c;
    int32_t size;
  } cases[] = {
      {100002, {2, 44100, 11025}, 25000},  // 6250.25 frames
      {100008, {2, 44100, 11025}, 25004},  // 6250.5 frames round up
      {40000, {2, 22050, 44100}, 80000},
      {4000, {2, 44100, 44100}, 4000},
  };
  for (const Case& k : cases) {
    Chain chain(k.c, test::Bytes(static_cast<size_t>(k.sourceBytes), 0));
    chain.conv->StartReading();
    EXPECT_EQ(chain.conv->Size, k.size);
    EXPECT_EQ(static_cast<int32_t>(Drain(*chain.conv, kOddSizes).size()), k.size);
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

TEST(RateConverter, ExtremeRatiosKeepTheirLengthAndDoNotEndEarly) {
  // 100 Hz from 44100 Hz: the first blocks give nothing (the filter is
  // still filling), which must not read as the end of the data; and a
  // single frame up to a high rate.
  EXPECT_EQ(Convert({2, 44100, 100}, std::vector<int16_t>(50000u * 2, 0)).size(), 113u * 2);
  EXPECT_EQ(Convert({1, 8000, 192000}, std::vector<int16_t>(1, 1000)).size(), 24u);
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
