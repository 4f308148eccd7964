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
#include <vector>

#include "converters/audio_procs.h"
#include "converters/rate_filters.h"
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

// Changes the sample rate of 16-bit mono or stereo PCM to OutSampleRate.
// Downsampling filters the source with a windowed-sinc low-pass kernel and
// keeps the samples that fall on the output grid; upsampling (and equal
// rates) interpolates linearly onto the output grid and filters the result
// with the same kind of kernel at the output rate, which delays the output
// by the kernel and leaves its last KernelWidth - 1 samples undelivered at
// the end.
// Output values beyond the 16-bit range are clipped.
class TRateConverter : public TAudioConverter {
 public:
  explicit TRateConverter(TComponent* owner = nullptr) : TAudioConverter(owner) {}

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
  // Taps of the low-pass kernel; a value <= 1, or any value while Busy, is
  // ignored. Default 30.
  int32_t KernelWidth() const { return KernelWidth_; }
  void SetKernelWidth(int32_t Value);
  // Takes effect at the next StartReading. Default fwBlackman.
  TFilterWindowType FilterWindow() const { return FilterWindow_; }
  void SetFilterWindow(TFilterWindowType Value) { FilterWindow_ = Value; }

  // Run state, set by StartReading (for tests and diagnostics).
  float Ratio() const { return Ratio_; }            // OutSampleRate / source rate
  int32_t ChunkBytes() const { return ChunkBytes_; }  // source bytes per block
  float Cutoff() const { return Cutoff_; }          // cycles per sample of the higher rate
  const std::vector<double>& Kernel() const { return Kernel_; }

 private:
  // Convert the `frames` frames of InBlock into OutBlock; return its bytes.
  template <int32_t Channels>
  int32_t Downsample(int32_t frames);
  template <int32_t Channels>
  int32_t Upsample(int32_t frames);
  // Reads one block from the source and converts it; false at the end.
  bool ConvertNextBlock();

  int32_t OutSampleRate_ = 22050;
  int32_t KernelWidth_ = 30;
  TFilterWindowType FilterWindow_ = fwBlackman;

  float Ratio_ = 0;
  float Cutoff_ = 0;
  int32_t ChunkBytes_ = 0;
  int32_t InRate_ = 0;        // the source's rate for this run
  int32_t Stride_ = 0;        // samples per frame as converted: 1 or 2
  bool InputEnded_ = false;   // the source has returned 0 bytes
  int32_t Phase_ = -1;        // position on the output grid; -1 before the first block
  std::vector<double> Kernel_;
  std::vector<uint8_t> InBlock_;
  std::vector<uint8_t> OutBlock_;
  // The filter's input for the current block as doubles, preceded by the
  // Tail: the source frames when downsampling, the interpolated frames when
  // upsampling.
  std::vector<double> Work_;
  // The last KernelWidth - 1 frames of the filter's input, which the first
  // outputs of the next block still read: source frames when downsampling,
  // interpolated frames when upsampling. Zero at the start of a run.
  std::vector<double> Tail_;
  // Kernel, last tap first (the order in which both filters apply it), each
  // tap repeated to fill a vector register.
  std::vector<double> KernelReversed_;
  // The upsampling filter for this processor; set by StartReading.
  rate_filters::FilterFunction FilterUp_ = nullptr;
  // The downsampling filter for this processor; set by StartReading.
  rate_filters::DownFunction FilterDown_ = nullptr;
  // Downsampling: the block's frames that fall on the output grid.
  std::vector<int32_t> Kept_;
  // The last source frame of the previous block, the start of the first
  // interpolation of the next one; kept from one run to the next.
  std::array<int16_t, 2> PreviousFrame_{0, 0};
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
