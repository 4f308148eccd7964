// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveOut's IMA ADPCM path: a 60-byte header, then one block of BlockSize
// bytes per WriteChunk, encoded from exactly one block's worth of 16-bit
// PCM. At the end the header gets the true data size and the frames the
// input delivered.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "wav/wave_out.h"
#include "wav/pcm16.h"
#include "probe/wave_header_scan.h"

namespace qm {

using namespace wave_messages;

namespace {

// The 60-byte header of a new IMA ADPCM file:
//   0 "RIFF"  4 RIFF size  8 "WAVE"  12 "fmt "  16 20 (fmt size)
//   20 17 (tag)  22 channels  24 rate  28 bytes/s  32 block align  34 4 (bits)
//   36 2 (extension size)  38 samples per block
//   40 "fact"  44 4  48 frames per channel  52 "data"  56 data size
constexpr int kIMAHeaderSize = 60;
constexpr int kIMAFmtSize = 20;
constexpr int kIMAFactCountOffset = 48;
constexpr int kIMADataSizeOffset = 56;

}  // namespace

int32_t TWaveOut::IMASamplesPerBlock() const {
  const int32_t c = IMAChannels_;
  return (2 / c) * (BlockSize_ - kIMAHeaderBytesPerChannel * c) + 1;
}

void TWaveOut::CheckIMAInput() {
  TAudioInput& in = *Input();
  if (in.BitsPerSample() != 16) throw EAudioException(kCannotEncode8Bit);
  int32_t channels = in.Channels();
  if (channels < 1 || channels > 2) throw EAudioException(kCannotEncodeChannels);
  if (BlockSize_ < kIMAHeaderBytesPerChannel * channels) throw EAudioException(kBlockSizeTooSmall);
  IMAChannels_ = channels;
}

void TWaveOut::WriteIMAHeader() {
  TAudioInput& in = *Input();
  const int32_t c = IMAChannels_;
  const uint32_t rate = static_cast<uint32_t>(in.SampleRate());
  const int32_t samplesPerBlock = IMASamplesPerBlock();
  // Estimates from the announced size; the finish replaces them.
  int32_t frames = (in.Size / 2) / c;
  auto blocks = static_cast<int64_t>(std::nearbyint(static_cast<double>(frames) / samplesPerBlock));  // halves to even
  auto dataSize = static_cast<uint32_t>(blocks * BlockSize_);

  uint8_t h[kIMAHeaderSize];
  std::memcpy(h, wav::kRiff, 4);
  wav::Put32(h + 4, dataSize + (kIMAHeaderSize - 8));
  std::memcpy(h + 8, wav::kWave, 4);
  std::memcpy(h + 12, wav::kFmt, 4);
  wav::Put32(h + 16, kIMAFmtSize);
  wav::Put16(h + 20, wav::kTagIMAADPCM);
  wav::Put16(h + 22, static_cast<uint32_t>(c));
  wav::Put32(h + 24, rate);
  wav::Put32(h + 28, rate / static_cast<uint32_t>(samplesPerBlock) * BlockSize_);  // whole blocks per second
  wav::Put16(h + 32, BlockSize_);
  wav::Put16(h + 34, 4);
  wav::Put16(h + 36, 2);
  wav::Put16(h + 38, static_cast<uint32_t>(samplesPerBlock));
  std::memcpy(h + 40, wav::kFact, 4);
  wav::Put32(h + 44, 4);
  wav::Put32(h + kIMAFactCountOffset, static_cast<uint32_t>(frames));
  std::memcpy(h + 52, wav::kData, 4);
  wav::Put32(h + kIMADataSizeOffset, dataSize);
  Stream->WriteBuffer(h, sizeof h);
}

void TWaveOut::PrepareIMA() {
  const int32_t c = IMAChannels_;
  // One block's PCM: the header sample of each channel plus one per code.
  SampleArea_.assign(static_cast<size_t>(IMASamplesPerBlock()) * 2 * c, 0);
  BlockArea_.assign(BlockSize_, 0);
  FramesDelivered_ = 0;
  if (!Appending_) {
    FramesBefore_ = 0;
    IMAState_[0].StepIndex = IMAState_[1].StepIndex = 0;
  }
}

bool TWaveOut::WriteIMABlock() {
  const int32_t c = IMAChannels_;
  uint8_t* samples = SampleArea_.data();
  const size_t total = SampleArea_.size();
  std::fill(SampleArea_.begin(), SampleArea_.end(), 0);
  size_t filled = 0;
  {
    // One block is filled under one hold of the lock.
    TSpinGuard guard(InputLock_);
    TAudioInput* in = Input();
    while (filled < total) {
      int32_t n = in ? in->ReadData(samples + filled, static_cast<int32_t>(total - filled)) : 0;
      if (n <= 0) {
        InputExhausted = true;
        break;
      }
      filled += static_cast<size_t>(n);
    }
  }
  // Input that ended at a block boundary leaves nothing to encode: no
  // block of silence is added. A short block is padded with zero samples.
  if (filled == 0) return false;
  Delivered(samples, static_cast<int32_t>(filled));
  CheckRoomFor(BlockSize_);
  FramesDelivered_ += static_cast<int64_t>(filled / (2 * c));
  if (c == 2) {
    IMAState_[0].Predictor = LoadS16(samples);
    IMAState_[1].Predictor = LoadS16(samples + 2);
    EncodeIMAStereo(samples + 4, BlockArea_.data(), BlockSize_, IMAState_);
  } else {
    IMAState_[0].Predictor = LoadS16(samples);
    EncodeIMAMono(samples + 2, BlockArea_.data(), BlockSize_, IMAState_[0]);
  }
  Stream->WriteBuffer(BlockArea_.data(), BlockSize_);
  return true;
}

void TWaveOut::CompleteIMAHeader(int64_t length) {
  if (length < kIMAHeaderSize) return;
  wav::PatchField32(*Stream, kIMADataSizeOffset, static_cast<uint32_t>(length - kIMAHeaderSize));
  wav::PatchField32(*Stream, kIMAFactCountOffset, static_cast<uint32_t>(FramesDelivered_));
}

}  // namespace qm
