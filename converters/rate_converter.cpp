// SPDX-License-Identifier: GPL-3.0-or-later
// The sample-rate converter. Both directions filter at the output rate:
// downsampling at the kept source frames, upsampling over the interpolated
// stream, each output gathered from the filter's input in a fixed order (the
// loops are in rate_filters.cpp). The order of every sum is fixed, so neither
// a block boundary nor the processor's vector width changes a result.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "converters/audio_converters.h"
#include "converters/block_transfer.h"
#include "converters/rate_filters.h"

namespace qm {

using namespace converter_messages;
using namespace converter_blocks;

namespace {

// One stereo frame in a vector register (left, right). The run's buffers
// are doubles, viewed as frames of this type: hence may_alias.
typedef double Stereo __attribute__((vector_size(16), may_alias));

constexpr int32_t kOutBlockBytes = 32768;

// Nearest integer, halves to even, of a value well inside +-2^51, for one
// sample or a whole vector of them.
template <typename T>
inline T RoundEven(T y) {
  return (y + rate_filters::kRoundingBias) - rate_filters::kRoundingBias;
}

// Frame access for the two layouts the converter handles.
template <int32_t Channels>
struct Layout;

template <>
struct Layout<1> {
  using Frame = double;
  static constexpr int32_t kChannels = 1;
  static double Load(const uint8_t* p) {
    int16_t s;
    std::memcpy(&s, p, 2);
    return s;
  }
  static double FromPair(const std::array<int16_t, 2>& s) { return s[0]; }
};

template <>
struct Layout<2> {
  using Frame = Stereo;
  static constexpr int32_t kChannels = 2;
  static Stereo Load(const uint8_t* p) {
    int16_t s[2];
    std::memcpy(s, p, 4);
    return Stereo{static_cast<double>(s[0]), static_cast<double>(s[1])};
  }
  static Stereo FromPair(const std::array<int16_t, 2>& s) {
    return Stereo{static_cast<double>(s[0]), static_cast<double>(s[1])};
  }
};

// Most output frames one block of `inFrames` source frames can give, when
// upsampling: ceil(inFrames * out / in).
int64_t MaxUpsampledFrames(int64_t inFrames, int64_t inRate, int64_t outRate) {
  return (inFrames * outRate + inRate - 1) / inRate;
}

}  // namespace

int32_t TRateConverter::Channels() {
  return SourceOf(*this).Channels();
}

void TRateConverter::SetOutSampleRate(int32_t Value) {
  if (Value > 0 && !Busy) OutSampleRate_ = Value;
}

void TRateConverter::SetKernelWidth(int32_t Value) {
  if (Value > 1 && !Busy) KernelWidth_ = Value;
}

void TRateConverter::StartReading() {
  TAudioInput* in = &SourceOf(*this);
  // Other layouts would be misread as 16-bit stereo: refused before the
  // source is started, so nothing is left open.
  const int32_t channels = in->Channels();
  InRate_ = in->SampleRate();
  if (in->BitsPerSample() != 16 || channels < 1 || channels > 2 || InRate_ <= 0)
    throw EAudioException(kRateSourceUnsupported);
  in->StartReading();

  BeginRun(*this, BufferNext_, BufferLast_);
  InputEnded_ = false;
  Stride_ = channels;

  const int32_t wd = KernelWidth_;
  const int32_t frameBytes = 2 * channels;
  const bool up = InRate_ <= OutSampleRate_;
  Ratio_ = static_cast<float>(static_cast<double>(OutSampleRate_) / InRate_);
  if (Ratio_ <= 1) {
    ChunkBytes_ = kOutBlockBytes;
  } else {
    ChunkBytes_ = static_cast<int32_t>(kOutBlockBytes / Ratio_) & ~3;
    // An output rate thousands of times the source's would leave no room
    // for a frame; one frame per block keeps the data flowing.
    ChunkBytes_ = std::max(ChunkBytes_, 4);
  }
  const int32_t inFrames = ChunkBytes_ / frameBytes;
  // The output block holds 32768 bytes; the float ratio may round the chunk
  // up by a frame, so the buffers are sized from the exact integer bound.
  const int64_t outFrames = up ? MaxUpsampledFrames(inFrames, InRate_, OutSampleRate_) : inFrames;
  InBlock_.assign(static_cast<size_t>(ChunkBytes_), 0);
  OutBlock_.assign(std::max<size_t>(kOutBlockBytes, static_cast<size_t>(outFrames * frameBytes)), 0);
  const size_t stride = static_cast<size_t>(Stride_);
  Tail_.assign(static_cast<size_t>(wd - 1) * stride, 0.0);
  if (up) {
    Work_.assign(static_cast<size_t>(outFrames + wd - 1) * stride, 0.0);
    FilterUp_ = rate_filters::BestFilterUp();
  } else {
    Work_.assign(static_cast<size_t>(inFrames + wd - 1) * stride, 0.0);
    Kept_.reserve(static_cast<size_t>(inFrames));
    FilterDown_ = rate_filters::BestFilterDown();
  }

  Size = ScaledSize(in->Size, Ratio_);
  Phase_ = -1;
  const double lower = Ratio_ <= 1 ? Ratio_ : 1.0 / Ratio_;
  Cutoff_ = static_cast<float>(0.4 * lower);
  Kernel_.assign(static_cast<size_t>(wd), 0.0);
  MakeLowPassKernel(Kernel_, FilterWindow_, Cutoff_);
  KernelReversed_.clear();
  for (auto tap = Kernel_.rbegin(); tap != Kernel_.rend(); ++tap)
    KernelReversed_.insert(KernelReversed_.end(), rate_filters::kTapCopies, *tap);
}

int32_t TRateConverter::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(kTheStreamIsNotOpened);
  // A block may give no output at all (a very low output rate); reading on
  // until one does keeps 0 for the real end of the data.
  while (BufferNext_ > BufferLast_) {
    if (InputEnded_ || !ConvertNextBlock()) return 0;
  }
  return HandOut(*this, BufferNext_, BufferLast_, OutBlock_.data(), Buffer, BufferSize);
}

bool TRateConverter::ConvertNextBlock() {
  BufferNext_ = 1;
  BufferLast_ = 0;
  auto read = [this](uint8_t* b, int32_t size) { return ReadInput(b, size); };
  int32_t bytes = FillBlock(read, InBlock_.data(), ChunkBytes_, InputEnded_);
  if (bytes == 0) return false;
  const int32_t frames = bytes / (2 * Stride_);
  const bool up = InRate_ <= OutSampleRate_;
  if (Stride_ == 1)
    BufferLast_ = up ? Upsample<1>(frames) : Downsample<1>(frames);
  else
    BufferLast_ = up ? Upsample<2>(frames) : Downsample<2>(frames);
  return true;
}

// Filters at the source frames that fall on the output grid (Phase steps
// OutRate out of every InRate frames) and keeps only those.
template <int32_t Channels>
int32_t TRateConverter::Downsample(int32_t frames) {
  using L = Layout<Channels>;
  using Frame = typename L::Frame;
  constexpr int32_t kFrameBytes = 2 * L::kChannels;
  const int32_t wd = KernelWidth_;
  const int64_t inRate = InRate_, outRate = OutSampleRate_;
  // Work = the previous wd - 1 frames (Tail), then this block.
  Frame* work = reinterpret_cast<Frame*>(Work_.data());
  Frame* tail = reinterpret_cast<Frame*>(Tail_.data());
  std::copy(tail, tail + (wd - 1), work);
  for (int32_t j = 0; j < frames; ++j) work[wd - 1 + j] = L::Load(&InBlock_[static_cast<size_t>(j) * kFrameBytes]);

  // The frames to keep, in order; the filter then sums at those only.
  int64_t phase = Phase_ < 0 ? outRate : Phase_;
  std::vector<int32_t>& kept = Kept_;  // reserved for a whole block by StartReading
  kept.clear();
  for (int32_t j = 0; j < frames; ++j) {
    if (phase > outRate) {
      phase -= outRate;
    } else {
      kept.push_back(j);
      phase += inRate - outRate;
    }
  }
  Phase_ = static_cast<int32_t>(phase);

  const size_t count = kept.size();
  FilterDown_(Work_.data(), kept.data(), count, KernelReversed_.data(), wd, L::kChannels, OutBlock_.data());
  std::copy(work + frames, work + frames + (wd - 1), tail);
  return static_cast<int32_t>(count) * kFrameBytes;
}

// Interpolates linearly onto the output grid (PreviousFrame, then the
// block's frames) and filters the interpolated stream at the output rate.
// Tail holds the last KernelWidth - 1 interpolated frames, which the first
// outputs of the next block still read.
template <int32_t Channels>
int32_t TRateConverter::Upsample(int32_t frames) {
  using L = Layout<Channels>;
  using Frame = typename L::Frame;
  constexpr int32_t kFrameBytes = 2 * L::kChannels;
  const int32_t wd = KernelWidth_;
  const int64_t inRate = InRate_, outRate = OutSampleRate_;
  // Work = the previous wd - 1 interpolated frames (Tail), then this block's.
  Frame* work = reinterpret_cast<Frame*>(Work_.data());
  Frame* tail = reinterpret_cast<Frame*>(Tail_.data());
  std::copy(tail, tail + (wd - 1), work);
  if (Phase_ < 0) Phase_ = 0;

  // The weights and the numerator are integers below 2^47, exact in
  // doubles, and the quotient is rounded once: the same value as integer
  // arithmetic would give, with both channels in one division. The weights
  // follow the phase in doubles, one per channel, so that no conversion or
  // broadcast is needed per output.
  const Frame divisor = Frame{} + static_cast<double>(outRate);
  const Frame step = Frame{} + static_cast<double>(inRate);
  Frame* v = work + (wd - 1);
  int64_t count = 0;
  int64_t phase = Phase_;
  Frame weight = Frame{} + static_cast<double>(phase);  // of the newer frame, b
  Frame a = L::FromPair(PreviousFrame_);
  const uint8_t* in = InBlock_.data();
  for (int32_t j = 0; j < frames; ++j) {
    const Frame b = L::Load(in + static_cast<size_t>(j) * kFrameBytes);
    for (; phase < outRate; phase += inRate) {
      v[count++] = RoundEven(((divisor - weight) * a + weight * b) / divisor);
      weight += step;
    }
    phase -= outRate;
    weight -= divisor;
    a = b;
  }
  Phase_ = static_cast<int32_t>(phase);
  if (frames > 0) std::memcpy(PreviousFrame_.data(), in + static_cast<size_t>(frames - 1) * kFrameBytes, kFrameBytes);

  const size_t samples = static_cast<size_t>(count) * L::kChannels;
  FilterUp_(Work_.data(), KernelReversed_.data(), wd, L::kChannels, OutBlock_.data(), samples);
  std::copy(work + count, work + count + (wd - 1), tail);
  return static_cast<int32_t>(count) * kFrameBytes;
}

void TRateConverter::FinishReading() {
  Tail_.clear();
  if (TAudioInput* in = Input()) in->FinishReading();
  InBlock_ = {};
  OutBlock_ = {};
  Work_ = {};
  Kept_ = {};
  Busy = false;
}

}  // namespace qm
