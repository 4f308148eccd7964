// SPDX-License-Identifier: GPL-3.0-or-later
// The mix-down converter: each block of source frames becomes one block of
// 16-bit frames in the component's own output buffer.

#include "converters/mix_down_converter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "converters/audio_converters.h"
#include "converters/block_transfer.h"
#include "pipeline/pcm_sample.h"

namespace qm {

using namespace converter_messages;
using namespace converter_blocks;
using namespace channel_layout;

namespace {

// -3 dB.
constexpr double kHalfPower = 0.70710678118654752;

struct TGains {
  double left, right;
};

// Where each speaker goes in a stereo mix.
TGains StereoGains(uint32_t speaker) {
  switch (speaker) {
    case kFrontLeft:
    case kFrontLeftOfCenter:
      return {1, 0};
    case kFrontRight:
    case kFrontRightOfCenter:
      return {0, 1};
    case kLowFrequency:
      return {0, 0};
    case kBackLeft:
    case kSideLeft:
    case kTopFrontLeft:
    case kTopBackLeft:
      return {kHalfPower, 0};
    case kBackRight:
    case kSideRight:
    case kTopFrontRight:
    case kTopBackRight:
      return {0, kHalfPower};
    case kBackCenter:
      // A surround (-3 dB) shared by both sides (-3 dB each).
      return {0.5, 0.5};
    default:
      // Centres, and channels the file names no speaker for: heard in the
      // middle rather than lost.
      return {kHalfPower, kHalfPower};
  }
}

// A source sample in units of 16-bit steps (a power-of-two scale, exact).
template <int32_t Bytes>
inline double Sample(const uint8_t* p) {
  return PcmSampleValue<Bytes>(p) * (32768.0 * kPcmFullScaleInverse<Bytes>);
}

inline void Put16(uint8_t* p, double v) {
  const double r = std::clamp(std::floor(v + 0.5), -32768.0, 32767.0);
  const auto s = static_cast<uint16_t>(static_cast<int16_t>(r));
  p[0] = static_cast<uint8_t>(s);
  p[1] = static_cast<uint8_t>(s >> 8);
}

}  // namespace

bool TMixDownConverter::Accepts(int32_t bitsPerSample, int32_t channels) {
  return (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32) &&
         channels >= 1 && channels <= kMaxChannels;
}

int32_t TMixDownConverter::Channels() { return Mono_ || SourceOf(*this).Channels() == 1 ? 1 : 2; }
int32_t TMixDownConverter::SampleRate() { return SourceOf(*this).SampleRate(); }

void TMixDownConverter::StartReading() {
  TAudioInput& in = SourceOf(*this);
  const int32_t bits = in.BitsPerSample(), channels = in.Channels();
  if (!Accepts(bits, channels)) throw EAudioException(kMixDownSourceUnsupported);
  in.StartReading();
  BeginRun(*this, BufferNext_, BufferLast_);
  InputEnded_ = false;
  InChannels_ = channels;
  InBytes_ = bits / 8;
  OutChannels_ = Mono_ || channels == 1 ? 1 : 2;
  Mix_ = channels > OutChannels_;
  Dither_ = Mix_ || bits > 16;
  DitherState_ = 0x12345678u;
  SetUpGains(ChannelMask_);

  // Whole frames only: a partial frame at the source's end is dropped.
  const int64_t sourceSize = in.Size;
  using TSize = decltype(Size.load());
  if (sourceSize < 0) {
    Size = -1;
  } else {
    const int64_t frames = sourceSize / (static_cast<int64_t>(InBytes_) * InChannels_);
    Size = static_cast<TSize>(std::min<int64_t>(frames * 2 * OutChannels_, std::numeric_limits<TSize>::max()));
  }
}

void TMixDownConverter::SetUpGains(uint32_t mask) {
  LeftGain_.fill(0);
  RightGain_.fill(0);
  if (!Mix_) return;
  const TChannelTable speakers = SpeakersOf(mask, InChannels_);
  for (int32_t c = 0; c < InChannels_; ++c) {
    const TGains g = StereoGains(speakers[static_cast<size_t>(c)]);
    // Mono: the stereo mix's two sides, averaged.
    LeftGain_[static_cast<size_t>(c)] = OutChannels_ == 1 ? (g.left + g.right) / 2 : g.left;
    RightGain_[static_cast<size_t>(c)] = OutChannels_ == 1 ? 0 : g.right;
  }
}

double TMixDownConverter::NextDither() {
  // A 32-bit linear congruential generator: its top 24 bits are uniform
  // enough for dither, and it costs two operations a draw.
  DitherState_ = DitherState_ * 1664525u + 1013904223u;
  const double a = (DitherState_ >> 8) * (1.0 / 16777216.0);
  DitherState_ = DitherState_ * 1664525u + 1013904223u;
  const double b = (DitherState_ >> 8) * (1.0 / 16777216.0);
  return a - b;
}

template <int32_t Bytes>
void TMixDownConverter::ConvertFrames(int32_t frames) {
  const uint8_t* p = InBlock_.data();
  uint8_t* out = OutBlock_.data();
  if (Mix_ && OutChannels_ == 1) {
    for (int32_t f = 0; f < frames; ++f, out += 2) {
      double mono = 0;
      for (int32_t c = 0; c < InChannels_; ++c, p += Bytes)
        mono += LeftGain_[static_cast<size_t>(c)] * Sample<Bytes>(p);
      Put16(out, mono + NextDither());
    }
    return;
  }
  if (Mix_) {
    for (int32_t f = 0; f < frames; ++f, out += 4) {
      double left = 0, right = 0;
      for (int32_t c = 0; c < InChannels_; ++c, p += Bytes) {
        const double s = Sample<Bytes>(p);
        left += LeftGain_[static_cast<size_t>(c)] * s;
        right += RightGain_[static_cast<size_t>(c)] * s;
      }
      Put16(out, left + NextDither());
      Put16(out + 2, right + NextDither());
    }
    return;
  }
  const int32_t samples = frames * InChannels_;
  for (int32_t i = 0; i < samples; ++i, p += Bytes, out += 2)
    Put16(out, Dither_ ? Sample<Bytes>(p) + NextDither() : Sample<Bytes>(p));
}

bool TMixDownConverter::ConvertNextBlock() {
  const int32_t frameBytes = InBytes_ * InChannels_;
  auto read = [this](uint8_t* b, int32_t size) { return ReadInput(b, size); };
  const int32_t bytes = FillBlock(read, InBlock_.data(), kBlockFrames * frameBytes, InputEnded_);
  const int32_t frames = bytes / frameBytes;
  if (frames == 0) return false;
  switch (InBytes_) {
    case 1: ConvertFrames<1>(frames); break;
    case 2: ConvertFrames<2>(frames); break;
    case 3: ConvertFrames<3>(frames); break;
    default: ConvertFrames<4>(frames); break;
  }
  BufferNext_ = 1;
  BufferLast_ = frames * OutChannels_ * 2;
  return true;
}

int32_t TMixDownConverter::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(kTheStreamIsNotOpened);
  if (BufferNext_ > BufferLast_) {
    if (InputEnded_ || !ConvertNextBlock()) {
      InputEnded_ = true;
      return 0;
    }
  }
  return HandOut(*this, BufferNext_, BufferLast_, OutBlock_.data(), Buffer, BufferSize);
}

void TMixDownConverter::FinishReading() {
  // A source destroyed during the run has nothing left to finish.
  if (TAudioInput* in = Input()) in->FinishReading();
  Busy = false;
}

}  // namespace qm
