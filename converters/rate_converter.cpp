// The sample-rate converter. The filter loops are written so that the
// compiler keeps a stereo frame in one vector register and several outputs
// in flight at once; the order of every sum is fixed, so a block boundary
// never changes a result.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "converters/audio_converters.h"
#include "converters/block_transfer.h"

namespace qm {

using namespace converter_messages;
using namespace converter_blocks;

namespace {

// One stereo frame in a vector register (left, right). The run's buffers
// are doubles, viewed as frames of this type: hence may_alias.
typedef double Stereo __attribute__((vector_size(16), may_alias));

constexpr int32_t kOutBlockBytes = 32768;

// Nearest integer, halves to even, clipped to the 16-bit range. Adding and
// subtracting 1.5 * 2^52 rounds in the FPU's default mode (to nearest even)
// without a library call; the clip comes first, so the value is small.
inline int16_t RoundClip(double y) {
  constexpr double kRound = 6755399441055744.0;
  y = std::clamp(y, -32768.0, 32767.0);
  return static_cast<int16_t>((y + kRound) - kRound);
}

// Linear interpolation between a and b at Phase/OutRate of the way, rounded
// (halves to even). The numerator is formed in 64 bits, so any output rate
// gives the exact formula.
inline int64_t Interpolate(int64_t a, int64_t b, int64_t phase, int64_t outRate) {
  double v = static_cast<double>((outRate - phase) * a + phase * b) / static_cast<double>(outRate);
  return static_cast<int64_t>(std::nearbyint(v));
}

// Per-channel pairs of source samples, as the interpolation takes them.
using Pair = std::array<int64_t, 2>;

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
  static void Store(uint8_t* p, double y) {
    int16_t s = RoundClip(y);
    std::memcpy(p, &s, 2);
  }
  static double Interpolated(const Pair& a, const Pair& b, int64_t phase, int64_t outRate) {
    return static_cast<double>(Interpolate(a[0], b[0], phase, outRate));
  }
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
  static void Store(uint8_t* p, Stereo y) {
    int16_t s[2] = {RoundClip(y[0]), RoundClip(y[1])};
    std::memcpy(p, s, 4);
  }
  static Stereo Interpolated(const Pair& a, const Pair& b, int64_t phase, int64_t outRate) {
    return Stereo{static_cast<double>(Interpolate(a[0], b[0], phase, outRate)),
                  static_cast<double>(Interpolate(a[1], b[1], phase, outRate))};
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
    Accumulator_.assign(static_cast<size_t>(outFrames + wd) * stride, 0.0);
    Work_.assign(static_cast<size_t>(inFrames) * stride, 0.0);
  } else {
    Accumulator_.clear();
    Work_.assign(static_cast<size_t>(inFrames + wd - 1) * stride, 0.0);
    Kept_.reserve(static_cast<size_t>(inFrames));
  }

  Size = ScaledSize(in->Size, Ratio_);
  Phase_ = -1;
  const double lower = Ratio_ <= 1 ? Ratio_ : 1.0 / Ratio_;
  Cutoff_ = static_cast<float>(0.4 * lower);
  Kernel_.assign(static_cast<size_t>(wd), 0.0);
  MakeLowPassKernel(Kernel_, FilterWindow_, Cutoff_);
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

  // The frames to keep, in order; their outputs are computed four at a time
  // so that independent sums overlap in the pipeline.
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

  const double* k = Kernel_.data();
  uint8_t* out = OutBlock_.data();
  const size_t count = kept.size();
  size_t i = 0;
  // Output j sums Kernel[m] * work[j + m] for m = wd - 1 down to 0: the
  // newest source frame first, weighted by the last tap.
  for (; i + 4 <= count; i += 4) {
    const Frame* x0 = work + kept[i];
    const Frame* x1 = work + kept[i + 1];
    const Frame* x2 = work + kept[i + 2];
    const Frame* x3 = work + kept[i + 3];
    Frame a0{}, a1{}, a2{}, a3{};
    for (int32_t m = wd - 1; m >= 0; --m) {
      a0 += k[m] * x0[m];
      a1 += k[m] * x1[m];
      a2 += k[m] * x2[m];
      a3 += k[m] * x3[m];
    }
    L::Store(out + (i + 0) * kFrameBytes, a0);
    L::Store(out + (i + 1) * kFrameBytes, a1);
    L::Store(out + (i + 2) * kFrameBytes, a2);
    L::Store(out + (i + 3) * kFrameBytes, a3);
  }
  for (; i < count; ++i) {
    const Frame* x = work + kept[i];
    Frame a{};
    for (int32_t m = wd - 1; m >= 0; --m) a += k[m] * x[m];
    L::Store(out + i * kFrameBytes, a);
  }

  std::copy(work + frames, work + frames + (wd - 1), tail);
  return static_cast<int32_t>(count) * kFrameBytes;
}

// Interpolates linearly onto the output grid (PreviousFrame, then the
// block's frames) and spreads every interpolated value over the kernel's
// sums; the sums that later frames still add to carry over in Tail.
template <int32_t Channels>
int32_t TRateConverter::Upsample(int32_t frames) {
  using L = Layout<Channels>;
  using Frame = typename L::Frame;
  constexpr int32_t kFrameBytes = 2 * L::kChannels;
  const int32_t wd = KernelWidth_;
  const int64_t inRate = InRate_, outRate = OutSampleRate_;
  Frame* acc = reinterpret_cast<Frame*>(Accumulator_.data());
  Frame* tail = reinterpret_cast<Frame*>(Tail_.data());
  const size_t accFrames = Accumulator_.size() / L::kChannels;
  std::fill(acc, acc + accFrames, Frame{});
  std::copy(tail, tail + (wd - 1), acc);
  std::fill(tail, tail + (wd - 1), Frame{});
  if (Phase_ < 0) Phase_ = 0;

  const double* k = Kernel_.data();
  int64_t count = 0;
  int64_t phase = Phase_;
  Pair a = {PreviousFrame_[0], PreviousFrame_[1]}, b = {0, 0};
  for (int32_t j = 0; j < frames; ++j) {
    for (int32_t c = 0; c < L::kChannels; ++c) {
      int16_t s;
      std::memcpy(&s, &InBlock_[static_cast<size_t>(j) * kFrameBytes + 2 * c], 2);
      b[c] = s;
    }
    while (phase < outRate) {
      const Frame v = L::Interpolated(a, b, phase, outRate);
      Frame* sums = acc + count;
      for (int32_t m = 0; m < wd; ++m) sums[m] += v * k[m];
      ++count;
      phase += inRate;
    }
    phase -= outRate;
    a = b;
  }
  Phase_ = static_cast<int32_t>(phase);
  PreviousFrame_ = {static_cast<int16_t>(a[0]), static_cast<int16_t>(a[1])};

  uint8_t* out = OutBlock_.data();
  for (int64_t i = 0; i < count; ++i) L::Store(out + i * kFrameBytes, acc[i]);
  std::copy(acc + count, acc + count + (wd - 1), tail);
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
