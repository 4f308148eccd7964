// SPDX-License-Identifier: GPL-3.0-or-later
// The sample-rate converter: the resampling library does the filtering; this
// side reads the source in blocks, decides how many output frames the run
// owes (the rounded share of the source's length, or of a stretch's) and
// hands them out. The library keeps its own history between calls, so how
// the source is cut into blocks never changes a sample.

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "converters/audio_converters.h"
#include "converters/block_transfer.h"

namespace qm {

using namespace converter_messages;
using namespace converter_blocks;

namespace {

constexpr int32_t kOutBlockBytes = 32768;

// round(frames x outRate / inRate), halves up, without overflow for any
// length a file can hold.
int64_t ScaledFrames(int64_t frames, int64_t inRate, int64_t outRate) {
  const __int128 twice = static_cast<__int128>(frames) * outRate * 2 + inRate;
  return static_cast<int64_t>(twice / (static_cast<__int128>(inRate) * 2));
}

}  // namespace

struct TRateConverter::TEngine {
  soxr_t Resampler = nullptr;
  TEngine(int32_t inRate, int32_t outRate, int32_t channels) {
    soxr_error_t error = nullptr;
    // 16 bits in and out, rounded without dither: the same source always
    // gives the same bytes, and digital silence stays silent.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the converter runs on its output's worker, beside others.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    Resampler = soxr_create(inRate, outRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (error || !Resampler) throw EAudioException(error ? error : kRateSourceUnsupported);
  }
  ~TEngine() { soxr_delete(Resampler); }
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;
};

TRateConverter::TRateConverter(TComponent* owner) : TAudioConverter(owner) {}
TRateConverter::~TRateConverter() = default;

int32_t TRateConverter::Channels() {
  return SourceOf(*this).Channels();
}

void TRateConverter::SetOutSampleRate(int32_t Value) {
  if (Value > 0 && !Busy) OutSampleRate_ = Value;
}

void TRateConverter::SetKernelWidth(int32_t Value) {
  if (Value > 1 && !Busy) KernelWidth_ = Value;
}

int64_t TRateConverter::LeadFor(int64_t start, int32_t inRate, int32_t outRate) {
  if (start <= 0 || inRate <= 0 || outRate <= 0) return 0;
  const int64_t context = std::max<int64_t>(inRate / 4, 1);
  if (start <= context) return start;  // from the start of the whole, which is on its grid
  // The context must start where a source frame falls on an output frame;
  // 64 on top keeps the library's halving stages in step too.
  const int64_t grid = std::lcm<int64_t>(inRate / std::gcd(inRate, outRate), 64);
  return context + (start - context) % grid;
}

void TRateConverter::StartReading() {
  TAudioInput* in = &SourceOf(*this);
  // Other layouts would be misread as 16-bit stereo: refused before the
  // source is started, so nothing is left open.
  const int32_t channels = in->Channels();
  InRate_ = in->SampleRate();
  if (in->BitsPerSample() != 16 || channels < 1 || channels > 2 || InRate_ <= 0)
    throw EAudioException(kRateSourceUnsupported);
  Engine_ = InRate_ == OutSampleRate_ ? nullptr : std::make_unique<TEngine>(InRate_, OutSampleRate_, channels);
  in->StartReading();

  BeginRun(*this, BufferNext_, BufferLast_);
  InputEnded_ = false;
  Flushed_ = false;
  FrameBytes_ = 2 * channels;
  Ratio_ = static_cast<float>(static_cast<double>(OutSampleRate_) / InRate_);
  if (Ratio_ <= 1) {
    ChunkBytes_ = kOutBlockBytes;
  } else {
    ChunkBytes_ = static_cast<int32_t>(kOutBlockBytes / Ratio_) & ~3;
    ChunkBytes_ = std::max(ChunkBytes_, 4);
  }
  InBlock_.assign(static_cast<size_t>(ChunkBytes_), 0);
  OutBlock_.assign(kOutBlockBytes, 0);
  Made_.assign(kOutBlockBytes / 2, 0);
  InFrames_ = Produced_ = 0;
  InNext_ = InHave_ = 0;
  if (Span_) {
    // The whole's output frames [round(Start r), round((Start + Frames) r)),
    // counted from the context's first frame, which lies on the grid.
    const int64_t origin = ScaledFrames(Span_->Start - Span_->Lead, InRate_, OutSampleRate_);
    First_ = ScaledFrames(Span_->Start, InRate_, OutSampleRate_) - origin;
    Last_ = ScaledFrames(Span_->Start + Span_->Frames, InRate_, OutSampleRate_) - origin;
    Size = (Last_ - First_) * FrameBytes_;
  } else {
    First_ = 0;
    Last_ = -1;
    Size = in->Size < 0 ? -1 : ScaledFrames(in->Size / FrameBytes_, InRate_, OutSampleRate_) * FrameBytes_;
  }
}

int32_t TRateConverter::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(kTheStreamIsNotOpened);
  if (BufferNext_ > BufferLast_ && !ConvertNextBlock()) return 0;
  return HandOut(*this, BufferNext_, BufferLast_, OutBlock_.data(), Buffer, BufferSize);
}

bool TRateConverter::ConvertNextBlock() {
  BufferNext_ = 1;
  BufferLast_ = 0;
  const int64_t capacity = kOutBlockBytes / FrameBytes_;
  while (BufferLast_ == 0) {
    if (Last_ >= 0 && Produced_ >= Last_) return false;
    if (Flushed_) {
      // The library gave less than the run owes (the end of a short
      // source): silence makes up the length.
      if (Last_ < 0) return false;
      const int64_t n = std::min(capacity, Last_ - Produced_);
      std::fill_n(Made_.begin(), n * FrameBytes_ / 2, int16_t{0});
      Keep(Made_.data(), n);
      continue;
    }
    if (InNext_ >= InHave_ && !InputEnded_) {
      auto read = [this](uint8_t* b, int32_t size) { return ReadInput(b, size); };
      const int32_t bytes = FillBlock(read, InBlock_.data(), ChunkBytes_, InputEnded_);
      InNext_ = 0;
      InHave_ = bytes - bytes % FrameBytes_;  // a frame cut by the end is dropped
      InFrames_ += InHave_ / FrameBytes_;
      if (InputEnded_ && !Span_) Last_ = ScaledFrames(InFrames_, InRate_, OutSampleRate_);
    }
    const int64_t pending = (InHave_ - InNext_) / FrameBytes_;
    const uint8_t* from = InBlock_.data() + InNext_;
    if (!Engine_) {
      if (pending == 0) {
        Flushed_ = InputEnded_;
        continue;
      }
      const int64_t n = std::min(pending, capacity);
      std::memcpy(Made_.data(), from, static_cast<size_t>(n * FrameBytes_));
      InNext_ += static_cast<int32_t>(n * FrameBytes_);
      Keep(Made_.data(), n);
      continue;
    }
    if (pending == 0 && !InputEnded_) continue;
    // With the source ended, a call without input drains what the library
    // still holds.
    const bool drain = pending == 0;
    size_t used = 0, made = 0;
    const soxr_error_t error = soxr_process(Engine_->Resampler, drain ? nullptr : from, static_cast<size_t>(pending),
                                            &used, Made_.data(), static_cast<size_t>(capacity), &made);
    if (error) throw EAudioException(error);
    InNext_ += static_cast<int32_t>(used) * FrameBytes_;
    if (drain && made == 0) Flushed_ = true;
    Keep(Made_.data(), static_cast<int64_t>(made));
  }
  return true;
}

void TRateConverter::Keep(const int16_t* data, int64_t frames) {
  const int64_t from = std::clamp<int64_t>(First_ - Produced_, 0, frames);
  const int64_t to = Last_ < 0 ? frames : std::clamp<int64_t>(Last_ - Produced_, from, frames);
  const size_t bytes = static_cast<size_t>((to - from) * FrameBytes_);
  std::memcpy(OutBlock_.data() + BufferLast_, reinterpret_cast<const uint8_t*>(data) + from * FrameBytes_, bytes);
  BufferLast_ += static_cast<int32_t>(bytes);
  Produced_ += frames;
}

void TRateConverter::FinishReading() {
  if (TAudioInput* in = Input()) in->FinishReading();
  Engine_.reset();
  Span_.reset();
  InBlock_ = {};
  OutBlock_ = {};
  Made_ = {};
  Busy = false;
}

}  // namespace qm
