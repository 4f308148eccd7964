// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMixDownConverter: brings any integer PCM the reader delivers (8, 16, 24
// or 32 bits, 1 to 8 channels) to 16-bit mono or stereo for converters
// that take only that, such as the rate converter.
//
// More than two channels are mixed down to stereo (or, with Mono, to one): the front pair at full
// level, centre and surrounds at -3 dB (the centre into both sides), the
// LFE dropped. A mix louder than full scale is clipped. Values that do not
// fall on the 16-bit grid (wider samples, and every mix) are rounded to it
// after triangular (TPDF) dither of +-1 step, so the quantisation error is
// noise rather than distortion. Mono and stereo of 8 or 16 bits come out
// exact: 16-bit samples unchanged, 8-bit ones widened as (u - 128) * 256.
//
// The dither sequence restarts with each run and advances by sample, so a
// run gives the same bytes whatever the sizes it is read in. Follows the
// converter lifecycle of pipeline/audio_classes.h.

#include <array>
#include <cstdint>

#include "pipeline/audio_classes.h"
#include "pipeline/channel_layout.h"

namespace qm {

namespace converter_messages {
// A source the mix-down cannot read.
inline constexpr const char* kMixDownSourceUnsupported =
    "The mix-down converter needs 8, 16, 24 or 32-bit PCM with 1 to 8 channels";
}  // namespace converter_messages

class TMixDownConverter : public TAudioConverter {
 public:
  explicit TMixDownConverter(TComponent* owner = nullptr) : TAudioConverter(owner) {}

  int32_t BitsPerSample() override { return 16; }
  // 1 for a mono source, otherwise 2; raises without a source.
  int32_t Channels() override;
  int32_t SampleRate() override;
  // Raises when there is no source or it is not a shape listed above
  // (before the source is started).
  void StartReading() override;
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override;
  void FinishReading() override;

  // The source's speaker layout as a WAV channel mask; 0 (the default)
  // takes the usual layout of its channel count. Read at StartReading.
  uint32_t ChannelMask() const { return ChannelMask_; }
  void SetChannelMask(uint32_t Value) { ChannelMask_ = Value; }

  // True: everything comes out as one channel, the average of the stereo
  // mix's two sides (a stereo source: (L + R) / 2). Read at StartReading.
  bool Mono() const { return Mono_; }
  void SetMono(bool Value) { Mono_ = Value; }

  // True when the shape is one this converter reads.
  static bool Accepts(int32_t bitsPerSample, int32_t channels);

  static constexpr int32_t kBlockFrames = 4096;

 private:
  // Reads one block from the source and converts it; false at the end.
  bool ConvertNextBlock();
  template <int32_t Bytes>
  void ConvertFrames(int32_t frames);
  // Gains into the left and right output for each source channel.
  void SetUpGains(uint32_t mask);
  // One triangular dither value in (-1, 1), from two uniform draws.
  double NextDither();

  uint32_t ChannelMask_ = 0;
  bool Mono_ = false;

  // Run state, set by StartReading.
  int32_t InChannels_ = 0;
  int32_t InBytes_ = 0;       // bytes per source sample
  int32_t OutChannels_ = 0;
  bool Mix_ = false;          // more than two source channels
  bool Dither_ = false;       // the result falls between 16-bit steps
  bool InputEnded_ = false;
  uint32_t DitherState_ = 0;  // the generator's state, reset each run
  std::array<double, channel_layout::kMaxChannels> LeftGain_{}, RightGain_{};

  std::array<uint8_t, kBlockFrames * channel_layout::kMaxChannels * 4> InBlock_{};
  std::array<uint8_t, kBlockFrames * 2 * 2> OutBlock_{};
};

}  // namespace qm
