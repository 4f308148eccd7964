// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoders/pcm_to_float.h"

#include <array>

#include "pipeline/audio_classes.h"
#include "pipeline/pcm_sample.h"

namespace qm {

namespace {

// One sample, scaled to -1.0 .. 1.0.
template <int32_t Bytes>
inline float Sample(const uint8_t* p) {
  // A float holds 24 significant bits, so samples of up to 24 bits convert exactly, while 32-bit
  // ones are rounded.
  return static_cast<float>(PcmSampleValue<Bytes>(p)) * kPcmFullScaleInverse<Bytes>;
}

}  // namespace

bool TPcmToFloat::Accepts(int32_t bitsPerSample, int32_t channels) {
  return (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32) &&
         channels >= 1 && channels <= channel_layout::kMaxChannels;
}

// Has to run before Convert, which relies on the width, count and slots stored here. A refused
// shape throws before any of them changes.
void TPcmToFloat::SetUp(int32_t bitsPerSample, int32_t channels, uint32_t channelMask) {
  if (!Accepts(bitsPerSample, channels)) throw EAudioException(pcm_to_float_messages::kShapeNotEncodable);
  Bytes_ = bitsPerSample / 8;
  Channels_ = channels;
  Slots_ = channel_layout::VorbisSlots(channelMask, channels);
}

template <int32_t Bytes>
void TPcmToFloat::ConvertAs(const uint8_t* pcm, int32_t frames, float* const* channels) const {
  if (Channels_ == 1) {
    float* mono = channels[0];
    for (int32_t i = 0; i < frames; ++i, pcm += Bytes) mono[i] = Sample<Bytes>(pcm);
  } else if (Channels_ == 2) {
    float* left = channels[0];
    float* right = channels[1];
    // For 16-bit stereo each step is 4 bytes, with the right sample 2 bytes after the left.
    for (int32_t i = 0; i < frames; ++i, pcm += 2 * Bytes) {
      left[i] = Sample<Bytes>(pcm);
      right[i] = Sample<Bytes>(pcm + Bytes);
    }
  } else {
    // Output pointers indexed by input channel, looked up once before the sample loop. If
    // SlotOf(2) is 1, the third sample of every frame goes to channels[1].
    std::array<float*, channel_layout::kMaxChannels> to{};
    for (int32_t c = 0; c < Channels_; ++c) to[static_cast<size_t>(c)] = channels[SlotOf(c)];
    for (int32_t i = 0; i < frames; ++i)
      for (int32_t c = 0; c < Channels_; ++c, pcm += Bytes) to[static_cast<size_t>(c)][i] = Sample<Bytes>(pcm);
  }
}

void TPcmToFloat::Convert(const uint8_t* pcm, int32_t frames, float* const* channels) const {
  switch (Bytes_) {
    case 1: ConvertAs<1>(pcm, frames, channels); break;
    case 2: ConvertAs<2>(pcm, frames, channels); break;
    case 3: ConvertAs<3>(pcm, frames, channels); break;
    // SetUp admits no width beyond 1 to 4 bytes, so what remains here is 4.
    default: ConvertAs<4>(pcm, frames, channels); break;
  }
}

}  // namespace qm
