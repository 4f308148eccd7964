#include "sources/raw_cd_in.h"

#include <algorithm>
#include <utility>

namespace qm {

void TRawCdIn::OpenFile() {
  if (OpenCount_++ > 0) return;
  try {
    Stream = std::make_unique<TFileStream>(FileName(), fmOpenRead);
  } catch (...) {
    OpenCount_ = 0;
    throw;
  }
  CachedSampleRate = kRate;
  CachedChannels = kChannels;
  CachedBitsPerSample = kBits;
  // A trailing partial frame is not audio.
  TotalSamples = Stream->Size() / kFrameBytes;
  Size = TotalSamples * kFrameBytes;
}

void TRawCdIn::CloseFile() {
  if (OpenCount_ == 1) Stream.reset();
  if (OpenCount_ > 0) --OpenCount_;
}

bool TRawCdIn::SeekSample(int64_t Sample) {
  OpenFile();
  Stream->SetPosition(std::clamp<int64_t>(Sample, 0, TotalSamples) * kFrameBytes);
  CloseFile();
  return true;
}

int32_t TRawCdIn::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(audio_messages::kTheStreamIsNotOpened);
  const int64_t want = std::min<int64_t>(BufferSize - BufferSize % kFrameBytes, Size - Position);
  if (want <= 0) return 0;
  const int32_t got = static_cast<int32_t>(Stream->Read(Buffer, want));
  if (BigEndian_)
    for (int32_t i = 0; i + 1 < got; i += 2) std::swap(Buffer[i], Buffer[i + 1]);
  Position += got;
  return got;
}

}  // namespace qm
