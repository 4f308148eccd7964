// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveOut's append mode: the existing file's header is scanned like the
// reader scans it, the new audio must have the file's format, and it goes
// after the existing audio; at the end the data size (and for IMA ADPCM
// the fact count) is rewritten to cover all of it. A file that cannot be
// appended to is left exactly as it was.

#include "wav/wave_out.h"
#include "probe/wave_header_scan.h"

namespace qm {

using namespace wave_messages;

void TWaveOut::ReadAppendHeader() {
  AppendType = wtUnsupported;
  wav::TWaveChunks chunks;
  // Only a RIFF file's 32-bit fields are patched here; the other containers are not appended to.
  if (!wav::WalkWaveChunks(*Stream, chunks) || chunks.Container != wav::TContainer::Riff) return;
  const uint8_t* fmt = chunks.Fmt.data();
  switch (wav::Get16(fmt + wav::kFmtTag)) {
    case wav::kTagPCM: AppendType = wtPCM; break;
    case wav::kTagIMAADPCM: AppendType = wtDVIADPCM; break;
    default: return;
  }
  AppendChannels = wav::Get16(fmt + wav::kFmtChannels);
  AppendSampleRate = static_cast<int32_t>(wav::Get32(fmt + wav::kFmtSampleRate));
  BlockSize_ = wav::Get16(fmt + wav::kFmtBlockAlign);  // the file's, whatever it is
  AppendBitsPerSample = wav::Get16(fmt + wav::kFmtBitsPerSample);
  FactCountOffset = static_cast<int32_t>(chunks.FactOffset);
  DataSizeOffset = static_cast<int32_t>(chunks.DataSizeOffset);
  DataStart = static_cast<int32_t>(chunks.DataOffset);
  AppendDataSize_ = chunks.DataSize;
}

void TWaveOut::TakeAppendType() {
  ReadAppendHeader();
  if (AppendType != wtPCM && AppendType != wtDVIADPCM) throw EAudioException(kCannotAppendToFile);
  // The new audio must follow the existing audio directly. A data chunk
  // that runs to the end of the file (or past it, cut short) is followed
  // by nothing; its pad byte is written over. Anything else after it (a
  // LIST chunk, say) would be taken for audio once the data size covers
  // it, so such a file is refused.
  int64_t length = Stream->Size();
  int64_t declaredEnd = static_cast<int64_t>(DataStart) + AppendDataSize_;
  if (declaredEnd >= length) AppendAt_ = length;
  else if (AppendDataSize_ % 2 == 1 && declaredEnd + 1 == length) AppendAt_ = declaredEnd;
  else throw EAudioException(kCannotAppendToFile);
  WavType_ = AppendType;
}

void TWaveOut::PositionForAppend() {
  TAudioInput& in = *Input();
  bool same = in.SampleRate() == AppendSampleRate &&
              (WavType_ != wtPCM || in.BitsPerSample() == AppendBitsPerSample) && in.Channels() == AppendChannels;
  if (!same) throw EAudioException(kCannotAppendDifferentFormat);
  Stream->SetSize(AppendAt_);  // drops a pad byte that the audio now follows
  if (WavType_ == wtDVIADPCM) {
    // New blocks start on a block boundary: a last block cut short is
    // completed with zero bytes, which the reader would have assumed.
    int64_t rest = (AppendAt_ - DataStart) % BlockSize_;
    if (rest != 0) {
      std::vector<uint8_t> zeros(static_cast<size_t>(BlockSize_ - rest), 0);
      Stream->SetPosition(AppendAt_);
      Stream->WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
      AppendAt_ += static_cast<int64_t>(zeros.size());
    }
    // Every existing block is played whole, its padding included.
    FramesBefore_ = (AppendAt_ - DataStart) / BlockSize_ * IMASamplesPerBlock();
  }
  Stream->SetPosition(AppendAt_);
}

void TWaveOut::CompleteAppendHeader(int64_t length) {
  wav::PatchField32(*Stream, DataSizeOffset, static_cast<uint32_t>(length - DataStart));
  if (WavType_ == wtDVIADPCM)
    wav::PatchField32(*Stream, FactCountOffset, static_cast<uint32_t>(FramesBefore_ + FramesDelivered_));
}

}  // namespace qm
