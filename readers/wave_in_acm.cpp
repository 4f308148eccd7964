// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveIn's path for WAV files holding MPEG Layer-3 data (wtACM): the data
// chunk is decoded frame by frame as PCM is asked for, so memory stays the
// same whatever the length. A frame that is damaged or missing becomes
// silence of its length and is reported, as a damaged ADPCM block is.

#include <algorithm>
#include <cstring>

#include "platform/acm/acm.h"
#include "readers/wave_in.h"

namespace qm {

namespace {

constexpr int32_t kBytesPerSample = 2;  // MPEG Layer-3 is delivered as 16-bit PCM

// The data chunk's bytes, read from the file as the decoder asks for them.
class TDataChunkSource : public acm::TMpegLayer3Source {
 public:
  // `length` -1: the data runs to the end of a pipe.
  TDataChunkSource(TStream& stream, int64_t start, int64_t length)
      : stream_(stream), start_(start), length_(length) {}

  int64_t Read(uint8_t* buffer, size_t count) override {
    int64_t want = static_cast<int64_t>(count);
    if (length_ >= 0) want = std::min(want, length_ - at_);
    if (want <= 0) return 0;
    int64_t n = stream_.Read(buffer, want);
    if (n < 0) return -1;
    at_ += n;
    return n;
  }
  int64_t Position() override { return at_; }
  bool SeekTo(int64_t offset) override {
    if (length_ < 0) return false;
    stream_.SetPosition(start_ + offset);
    at_ = offset;
    return true;
  }
  int64_t Length() override { return length_; }

 private:
  TStream& stream_;
  int64_t start_;
  int64_t length_;
  int64_t at_ = 0;
};

// Whether the codec takes this shape (one or two channels, an MPEG rate).
bool Mp3ShapeDecodes(int32_t channels, int32_t sampleRate) {
  WAVEFORMATEX source{};
  source.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  source.nChannels = static_cast<uint16_t>(channels);
  source.nSamplesPerSec = static_cast<uint32_t>(sampleRate);
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  return channels > 0 && channels <= 2 &&
         acmFormatSuggest(nullptr, &source, &pcm, sizeof pcm, ACM_FORMATSUGGESTF_WFORMATTAG) == MMSYSERR_NOERROR;
}

}  // namespace

void TWaveIn::CloseCompressed() {
  // The decoder reads through the source, which reads the stream.
  Mp3_.reset();
  Mp3Source_.reset();
  Mp3SilenceLeft_ = 0;
  Mp3Pcm_ = nullptr;
  Mp3PcmLeft_ = 0;
}

void TWaveIn::OpenCompressed() {
  CloseCompressed();
  CachedBitsPerSample = 16;
  Size = 0;
  TotalSamples = 0;
  const int32_t frameBytes = kBytesPerSample * CachedChannels;
  if (FormatSupported_ && Mp3ShapeDecodes(CachedChannels, CachedSampleRate)) {
    const int64_t length = DataBytesInFile();
    Stream->SetPosition(DataOffset);
    Mp3Source_ = std::make_unique<TDataChunkSource>(*Stream, DataOffset, length);
    Mp3_ = std::make_unique<acm::TMpegLayer3Stream>(*Mp3Source_, CachedChannels, CachedSampleRate);
    if (Mp3_->Ok()) {
      if (length >= 0) {
        // The frames tell the exact length; reading them costs no decoding.
        if (std::optional<int64_t> frames = Mp3_->CountFrames()) Size = *frames * frameBytes;
        else Size = 0;
      } else {
        // A pipe is read once, so its frames cannot be counted ahead; the
        // fact count is the writer's idea of the length, not the decoder's
        // (it leaves out the encoder's delay), so the data runs to its end.
        Size = -1;
      }
      TotalSamples = Size > 0 ? Size / frameBytes : 0;
      if (Size != 0) return;
    }
  }
  // No decodable data: the file is not one we can deliver, so it reports
  // wtUnsupported and delivers nothing.
  CloseCompressed();
  WavType_ = wtUnsupported;
  FormatSupported_ = false;
}

std::span<const uint8_t> TWaveIn::RefillMp3() {
  const int64_t frameBytes = int64_t{kBytesPerSample} * CachedChannels;
  int64_t room = kBufferSize - kBufferSize % frameBytes;
  if (const int64_t left = RunLeft(); left >= 0) room = std::min(room, left);
  int64_t filled = 0;
  while (filled < room) {
    if (Mp3SilenceLeft_ > 0) {
      const int64_t n = std::min(Mp3SilenceLeft_, room - filled);
      std::memset(Buffer_.data() + filled, 0, static_cast<size_t>(n));
      Mp3SilenceLeft_ -= n;
      filled += n;
    } else if (Mp3PcmLeft_ > 0) {
      const int64_t n = std::min(static_cast<int64_t>(Mp3PcmLeft_), room - filled);
      std::memcpy(Buffer_.data() + filled, Mp3Pcm_, static_cast<size_t>(n));
      Mp3Pcm_ += n;
      Mp3PcmLeft_ -= static_cast<size_t>(n);
      filled += n;
    } else {
      const acm::TMpegLayer3Stream::TPiece piece = Mp3_->Next();
      if (piece.end) break;
      if (piece.missingFrames > 0) {
        // Lost frames: silence of their length keeps the rest in time.
        const int64_t silence = piece.missingFrames * frameBytes;
        NoteDamage(piece.lostFrames, Position + filled, silence);
        Mp3SilenceLeft_ = silence;
      }
      Mp3Pcm_ = piece.pcm;
      Mp3PcmLeft_ = piece.bytes - piece.bytes % static_cast<size_t>(frameBytes);
    }
  }
  return Filled(filled);
}

}  // namespace qm
