// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveIn's path for sample codings: integer PCM is delivered as stored;
// float and G.711 are read into a staging area and decoded into the block
// buffer as they are delivered, so nothing but the block is held.

#include <algorithm>

#include "readers/wave_in.h"
#include "wav/sample_decode.h"

namespace qm {

namespace {

// The delivered width of each decoded coding.
constexpr int32_t kFloatDeliveredBits = 32;
constexpr int32_t kG711DeliveredBits = 16;

}  // namespace

int64_t TWaveIn::StoredFrameBytes() const {
  const int64_t sample = Coding_ == TSampleCoding::Stored ? (CachedBitsPerSample >> 3) : StoredBytes_;
  return sample * CachedChannels;
}

void TWaveIn::OpenSamples() {
  Coding_ = TSampleCoding::Stored;
  StoredBytes_ = CachedBitsPerSample >> 3;
  if (WavType_ == wtFloat) {
    const int bits = CachedBitsPerSample;
    FormatSupported_ = FormatSupported_ && (bits == 32 || bits == 64);
    Coding_ = bits == 64 ? TSampleCoding::Float64 : TSampleCoding::Float32;
    StoredBytes_ = bits == 64 ? 8 : 4;
    CachedBitsPerSample = kFloatDeliveredBits;
  } else if (WavType_ == wtALaw || WavType_ == wtMuLaw) {
    FormatSupported_ = FormatSupported_ && CachedBitsPerSample == 8;
    Coding_ = WavType_ == wtALaw ? TSampleCoding::ALaw : TSampleCoding::MuLaw;
    StoredBytes_ = 1;
    CachedBitsPerSample = kG711DeliveredBits;
  }
  const int64_t stored = DataBytesInFile();
  if (stored < 0) {
    Size = -1;  // a pipe that runs to its end
  } else if (Coding_ == TSampleCoding::Stored) {
    Size = stored;
  } else {
    Size = stored / StoredBytes_ * (CachedBitsPerSample / 8);
  }
  if (Coding_ != TSampleCoding::Stored)
    StoredArea_.resize(static_cast<size_t>(kBufferSize / (CachedBitsPerSample / 8) * StoredBytes_));
  const int32_t frameBytes = (CachedBitsPerSample >> 3) * CachedChannels;
  // A frame size of 0 has no meaning; such a file delivers its bytes
  // but counts no frames.
  TotalSamples = frameBytes > 0 && Size > 0 ? Size / frameBytes : 0;
}

void TWaveIn::ToStoredOrder(uint8_t* p, int64_t bytes) const {
  if (BigEndian_) SwapSampleBytes(p, static_cast<size_t>(bytes), static_cast<size_t>(StoredBytes_));
  if (SignedBytes_ && StoredBytes_ == 1 && Coding_ == TSampleCoding::Stored)
    FlipSignBits(p, static_cast<size_t>(bytes));
}

std::span<const uint8_t> TWaveIn::RefillPCM() {
  const bool reorder = BigEndian_ || SignedBytes_;
  // Samples to reorder are read whole: a refill never ends inside one.
  const int64_t frame = StoredFrameBytes();
  int64_t want = reorder && frame > 0 ? kBufferSize - kBufferSize % frame : kBufferSize;
  if (const int64_t left = RunLeft(); left >= 0) want = std::min(want, left);
  const int64_t n = Stream->Read(Buffer_.data(), want);
  if (reorder && n > 0) ToStoredOrder(Buffer_.data(), n);
  return Filled(n);
}

std::span<const uint8_t> TWaveIn::RefillSamples() {
  const int32_t delivered = CachedBitsPerSample / 8;
  const int64_t left = RunLeft();
  const int64_t samples = (left >= 0 ? std::min<int64_t>(kBufferSize, left) : kBufferSize) / delivered;
  if (samples <= 0) return {};
  const int64_t want = samples * StoredBytes_;
  // 32-bit float keeps its width: it is decoded in place in the block.
  uint8_t* stored = Coding_ == TSampleCoding::Float32 ? Buffer_.data() : StoredArea_.data();
  const int64_t got = Stream->Read(stored, want);
  const size_t count = static_cast<size_t>(got / StoredBytes_);
  if (BigEndian_) ToStoredOrder(stored, got);
  switch (Coding_) {
    case TSampleCoding::Float32: wav::DecodeFloat<float>(stored, Buffer_.data(), count); break;
    case TSampleCoding::Float64: wav::DecodeFloat<double>(stored, Buffer_.data(), count); break;
    case TSampleCoding::ALaw: wav::DecodeG711(wav::kALawTable, stored, Buffer_.data(), count); break;
    case TSampleCoding::MuLaw: wav::DecodeG711(wav::kMuLawTable, stored, Buffer_.data(), count); break;
    case TSampleCoding::Stored: return {};
  }
  return Filled(static_cast<int64_t>(count) * delivered);
}

}  // namespace qm
