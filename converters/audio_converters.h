// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converters that change the PCM format between an input and its consumer:
// the sample-rate converter (16-bit mono or stereo to another rate) and the
// sample converter (16-bit <-> 8-bit).
//
// Both follow the input lifecycle of pipeline/audio_classes.h. They run
// entirely on the thread that reads from them (an output's worker) and take
// their own InputLock around each read from their source, so that SetInput
// on another thread can swap the source between two reads. Each reads its
// source in whole blocks, converts a block at once and hands it out through
// BufferNext/BufferLast in pieces as large as the consumer asks for.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pipeline/audio_classes.h"

namespace qm {

// The converters' fixed messages.
namespace converter_messages {
inline constexpr const char* kInputNotAssigned = "Input not assigned";
using audio_messages::kTheStreamIsNotOpened;
// A source the rate converter cannot read: it takes 16-bit mono or stereo
// PCM at a positive sample rate.
inline constexpr const char* kRateSourceUnsupported =
    "The rate converter needs 16-bit mono or stereo PCM";
}  // namespace converter_messages

// The window names the rate converter's FilterWindow property takes.
enum TFilterWindowType : int32_t { fwHamming = 0, fwHann = 1, fwBlackman = 2 };

// Where a stretch of audio sits in the recording it was cut from (a track
// of a disc image), so that stretches converted apart join as the whole
// converted at once would: each keeps its share of the whole's converted
// length, on the whole's own output grid, filtered with the audio of its
// neighbours.
struct TRateSpan {
  int64_t Start = 0;    // the stretch's first frame in the whole
  int64_t Frames = 0;   // the stretch's frames
  int64_t Lead = 0;     // frames before Start the source delivers first (LeadFor)
};

// Changes the sample rate of 16-bit mono or stereo PCM to OutSampleRate,
// band-limited by the resampling library at its high quality: linear phase,
// flat to 0.9 of the lower Nyquist frequency, what lies above it removed.
// The output is aligned with the source (no filter delay) and holds
// round(source frames x OutSampleRate / source rate) frames, rounded to 16
// bits without dither (values beyond the range are clipped). Equal rates
// pass the samples through unchanged.
class TRateConverter : public TAudioConverter {
 public:
  explicit TRateConverter(TComponent* owner = nullptr);
  ~TRateConverter() override;

  int32_t BitsPerSample() override { return 16; }
  // The source's channel count; raises without a source.
  int32_t Channels() override;
  int32_t SampleRate() override { return OutSampleRate_; }
  // Raises when there is no source or the source is not 16-bit mono or
  // stereo at a positive rate (before the source is started).
  void StartReading() override;
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override;
  void FinishReading() override;

  // Hz; a value <= 0, or any value while Busy, is ignored. Default 22050.
  int32_t OutSampleRate() const { return OutSampleRate_; }
  void SetOutSampleRate(int32_t Value);
  // Kept for the callers that set them: the library chooses its own
  // filter, so neither changes the output. A width <= 1, or any value
  // while Busy, is ignored. Defaults 30 and fwBlackman.
  int32_t KernelWidth() const { return KernelWidth_; }
  void SetKernelWidth(int32_t Value);
  TFilterWindowType FilterWindow() const { return FilterWindow_; }
  void SetFilterWindow(TFilterWindowType Value) { FilterWindow_ = Value; }

  // The next run converts a stretch of a longer recording: the source
  // delivers span.Lead frames before the stretch, the stretch, then as much
  // of what follows as it has (a second is plenty); the converter delivers
  // only the stretch's share. Cleared by FinishReading.
  void SetSpan(const TRateSpan& span) { Span_ = span; }
  // Frames of context to deliver before a stretch starting at `start`: up
  // to about a quarter of a second, so that the filter sees the real
  // neighbours, and chosen so that the output grid of the context's first
  // frame is the whole's.
  static int64_t LeadFor(int64_t start, int32_t inRate, int32_t outRate);

  // Run state, set by StartReading (for tests and diagnostics).
  float Ratio() const { return Ratio_; }              // OutSampleRate / source rate
  int32_t ChunkBytes() const { return ChunkBytes_; }  // source bytes per block

 private:
  // Reads and converts until the output block holds frames or the data
  // has ended; false at the end.
  bool ConvertNextBlock();
  // Counts `frames` converted frames of `data` and places those inside the
  // delivered window [First, Last) into OutBlock.
  void Keep(const int16_t* data, int64_t frames);

  struct TEngine;
  std::unique_ptr<TEngine> Engine_;  // the library's resampler of this run; null at equal rates

  int32_t OutSampleRate_ = 22050;
  int32_t KernelWidth_ = 30;
  TFilterWindowType FilterWindow_ = fwBlackman;
  std::optional<TRateSpan> Span_;

  float Ratio_ = 0;
  int32_t ChunkBytes_ = 0;
  int32_t InRate_ = 0;          // the source's rate for this run
  int32_t FrameBytes_ = 0;      // 2 or 4
  bool InputEnded_ = false;     // the source has returned 0 bytes
  bool Flushed_ = false;        // the library has given all it holds
  int64_t InFrames_ = 0;        // source frames read in this run
  int64_t Produced_ = 0;        // output frames made in this run, from the first source frame
  int64_t First_ = 0;           // the first output frame delivered
  int64_t Last_ = -1;           // one past the last; -1 until known
  int32_t InNext_ = 0;          // source bytes of InBlock not yet given to the library
  int32_t InHave_ = 0;
  std::vector<uint8_t> InBlock_;
  std::vector<uint8_t> OutBlock_;
  std::vector<int16_t> Made_;   // the library's output of one call
};

// Switches PCM between 16-bit and 8-bit samples: a 16-bit source comes out
// as 8-bit (the high byte of the offset value, no rounding), any other
// source is taken as 8-bit and comes out as 16-bit. Channels and rate pass
// through.
class TSampleConverter : public TAudioConverter {
 public:
  explicit TSampleConverter(TComponent* owner = nullptr) : TAudioConverter(owner) {}

  // 8 for a 16-bit source, otherwise 16. Each format query raises without a source.
  int32_t BitsPerSample() override;
  int32_t Channels() override;
  int32_t SampleRate() override;
  void StartReading() override;
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override;
  void FinishReading() override;

  static constexpr int32_t kBlockBytes = 32768;

 private:
  int32_t ChunkBytes_ = 0;   // 32768 from a 16-bit source, 16384 otherwise
  bool FromWide_ = false;    // the source is 16-bit
  bool InputEnded_ = false;
  std::array<uint8_t, kBlockBytes> Block_{};
};

}  // namespace qm
