// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The codec behind the codec manager: MPEG Layer-3 data in memory decoded
// to 16-bit PCM by libmpg123, with a fixed output format.
//
// Both operations read the same bytes the same way (frame sync, resync over
// damage, start and end trimming announced by the stream), so the length
// that DecodedLength reports is the length that Decode writes.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qm::acm {

class TMpegLayer3Decoder {
 public:
  // Output format: `channels` (1 or 2) interleaved 16-bit samples at
  // `sampleRate` frames per second. A stream of another channel count or
  // rate is mixed or resampled to it by the library.
  TMpegLayer3Decoder(int channels, long sampleRate);

  // PCM bytes that Decode yields for the `size` bytes at `data`; nothing
  // when not a single frame can be decoded from them.
  std::optional<uint64_t> DecodedLength(const uint8_t* data, size_t size) const;

  struct TResult {
    size_t sourceUsed = 0;   // bytes of `data` consumed
    size_t pcmWritten = 0;   // bytes written to `pcm`, whole sample frames
  };
  // Decodes `data` into `pcm` until the data ends, the data is damaged
  // beyond repair, or `pcmSize` bytes are written. Nothing when not a single
  // frame could be decoded.
  std::optional<TResult> Decode(const uint8_t* data, size_t size, uint8_t* pcm,
                                size_t pcmSize) const;

 private:
  int channels_;
  long sampleRate_;
};

}  // namespace qm::acm
