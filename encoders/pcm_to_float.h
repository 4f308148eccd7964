// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TPcmToFloat: turns interleaved integer PCM into the per-channel float
// buffers an encoder analyses, each channel in the place the Vorbis channel
// order gives its speaker.
//
// Samples keep their full resolution: a value v of n bits becomes
// v / 2^(n-1) (8-bit samples are unsigned, (u - 128) / 128), so the floats
// span -1.0 to just below 1.0. 24-bit values are exact in a float; 32-bit
// ones keep the float's 24 significant bits.

#include <cstddef>
#include <cstdint>

#include "pipeline/channel_layout.h"

namespace qm {

namespace pcm_to_float_messages {
inline constexpr const char* kShapeNotEncodable =
    "Only 8, 16, 24 or 32-bit PCM with 1 to 8 channels can be encoded to Ogg Vorbis.";
}  // namespace pcm_to_float_messages

class TPcmToFloat {
 public:
  // True for 8, 16, 24 or 32 bits and 1 to 8 channels.
  static bool Accepts(int32_t bitsPerSample, int32_t channels);

  // Sets the shape of the PCM to come; `channelMask` is the source's speaker
  // layout as a WAV channel mask (0: the usual layout of the count). Raises
  // EAudioException for a shape Accepts refuses.
  void SetUp(int32_t bitsPerSample, int32_t channels, uint32_t channelMask);

  int32_t Channels() const { return Channels_; }
  // Bytes of one interleaved frame.
  int32_t FrameBytes() const { return Bytes_ * Channels_; }
  // Where source channel c goes in the encoder's buffers.
  int32_t SlotOf(int32_t c) const { return Slots_[static_cast<std::size_t>(c)]; }

  // Writes `frames` whole frames of `pcm` into `channels[slot][0..frames)`.
  void Convert(const uint8_t* pcm, int32_t frames, float* const* channels) const;

 private:
  template <int32_t Bytes>
  void ConvertAs(const uint8_t* pcm, int32_t frames, float* const* channels) const;

  int32_t Bytes_ = 2;
  int32_t Channels_ = 1;
  channel_layout::TSlotTable Slots_{};
};

}  // namespace qm
