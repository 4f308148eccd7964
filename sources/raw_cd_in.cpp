// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/raw_cd_in.h"

#include <algorithm>
#include <utility>

#include "wav/sample_decode.h"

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
  CarryNext_ = kFrameBytes;
}

void TRawCdIn::CloseFile() {
  if (OpenCount_ == 1) Stream.reset();
  if (OpenCount_ > 0) --OpenCount_;
}

bool TRawCdIn::SeekSample(int64_t Sample) {
  OpenFile();
  Stream->SetPosition(std::clamp<int64_t>(Sample, 0, TotalSamples) * kFrameBytes);
  CarryNext_ = kFrameBytes;
  CloseFile();
  return true;
}

int64_t TRawCdIn::ReadFrames(uint8_t* p, int64_t bytes) {
  const int64_t got = Stream->Read(p, bytes);
  if (BigEndian_) wav::SwapEachSample<2>(p, static_cast<size_t>(got));
  return got;
}

// A request shorter than a frame still gets bytes (0 means the end): the
// frame it splits is kept for the next request.
int32_t TRawCdIn::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(audio_messages::kTheStreamIsNotOpened);
  int32_t done = 0;
  while (done < BufferSize && CarryNext_ < kFrameBytes) Buffer[done++] = Carry_[CarryNext_++];
  if (done < BufferSize) {
    // Nothing is carried now: what the stream still holds of the run.
    int64_t unread = Size - Position - done;
    const int64_t want = std::min<int64_t>((BufferSize - done) / kFrameBytes * kFrameBytes, unread);
    if (want > 0) {
      const int64_t got = ReadFrames(Buffer + done, want);
      done += static_cast<int32_t>(got);
      unread = got < want ? 0 : unread - got;
    }
    if (done < BufferSize && unread >= kFrameBytes && ReadFrames(Carry_, kFrameBytes) == kFrameBytes) {
      CarryNext_ = 0;
      while (done < BufferSize) Buffer[done++] = Carry_[CarryNext_++];
    }
  }
  Position += done;
  return done;
}

}  // namespace qm
