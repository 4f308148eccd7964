// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/raw_cd_in.h"

#include <algorithm>

#include "pipeline/pcm_sample.h"

namespace qm {

// Serves headerless PCM of one fixed shape: opening derives the length from the file size, and
// seeks and reads then move in whole 4-byte frames.
void TRawCdIn::OpenSource() {
  Stream = std::make_unique<TFileStream>(FileName(), fmOpenRead);
  CachedSampleRate = kRate;
  CachedChannels = kChannels;
  CachedBitsPerSample = kBits;
  // A trailing partial frame is not audio.
  TotalSamples = Stream->Size() / kFrameBytes;
  Size = TotalSamples * kFrameBytes;
}

void TRawCdIn::CloseSource() { Stream.reset(); }

bool TRawCdIn::SeekSource(int64_t Sample) {
  Stream->SetPosition(std::clamp<int64_t>(Sample, 0, TotalSamples) * kFrameBytes);
  return true;
}

std::span<const uint8_t> TRawCdIn::ReadBlock() {
  const int64_t left = RunLeft();
  const int64_t want = left >= 0 ? std::min<int64_t>(kBufferSize, left) : kBufferSize;
  int64_t got = Stream->Read(Buffer_.data(), want);
  // Drops a cut frame: 4098 bytes read become 4096. The max leaves a negative result as it is, so
  // the next test ends the run.
  got -= std::max<int64_t>(got, 0) % kFrameBytes;
  if (got <= 0) return {};
  if (BigEndian_) SwapEachSample<2>(Buffer_.data(), static_cast<size_t>(got));
  return {Buffer_.data(), static_cast<size_t>(got)};
}

}  // namespace qm
