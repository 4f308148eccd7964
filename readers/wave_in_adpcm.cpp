// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveIn's path for IMA and Microsoft ADPCM files: the header fields are
// checked when the file is opened, and each refill reads one block and
// decodes it into the block buffer. The codecs own the block decoding;
// this file owns which block is read and how much of it is delivered.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "readers/wave_in.h"

namespace qm {

namespace {

constexpr int32_t kBytesPerSample = 2;  // ADPCM is delivered as 16-bit PCM
// Blocks are read from the file this many bytes' worth at a time: one
// stream read per block would cost a system call per few kilobytes of PCM.
constexpr size_t kReadAheadBytes = 65536;

}  // namespace

int32_t TWaveIn::ADPCMBlockAlign() const { return WavType_ == wtDVIADPCM ? IMABlockAlign : MSBlockAlign; }

int32_t TWaveIn::ADPCMSamplesPerBlock() const {
  return WavType_ == wtDVIADPCM ? IMASamplesPerBlock : MSSamplesPerBlock;
}

bool TWaveIn::ADPCMFormatFits() const {
  const int32_t channels = CachedChannels;
  int32_t frames;  // the most frames one block decodes to
  if (WavType_ == wtDVIADPCM) {
    frames = IMAFramesPerBlock(IMABlockAlign, channels);
    // The samples per block only position seeks, but they divide there.
    if (frames <= 0 || IMASamplesPerBlock == 0) return false;
  } else {
    int32_t codeBytes = MSCodeBytes(MSSamplesPerBlock, channels);
    if (codeBytes < 0 || CoefficientCount > kMSMaxCoefficients) return false;
    const int32_t room = MSBlockAlign - kMSHeaderBytesPerChannel * channels;
    if (codeBytes > room) return false;
    // Blocks with whole bytes of codes beyond their samples: the header
    // understates them, and decoding what it says would drop audio unsaid.
    if (room - codeBytes > channels) return false;
    frames = MSSamplesPerBlock;
  }
  return frames * kBytesPerSample * channels <= kBufferSize;
}

bool TWaveIn::LoadADPCMHeader(const uint8_t* block) {
  if (WavType_ == wtDVIADPCM) return LoadIMAHeader(block, CachedChannels, IMAState);
  return LoadMSHeader(block, CachedChannels, CoefficientCount, MSState);
}

int32_t TWaveIn::ADPCMFramesPerBlock() const {
  return WavType_ == wtDVIADPCM ? IMAFramesPerBlock(IMABlockAlign, CachedChannels) : MSSamplesPerBlock;
}

void TWaveIn::OpenADPCM() {
  // More than two channels, or blocks that do not fit the buffers: a known
  // coding in a shape we do not decode.
  if (!FormatSupported_ || CachedChannels > 2 || !ADPCMFormatFits()) {
    FormatSupported_ = false;
    CachedBitsPerSample = 16;
    Size = 0;
    TotalSamples = 0;
    return;
  }
  // A block whose header points outside the tables, the first one as much
  // as any other, becomes silence when it is read.
  const size_t blockAlign = static_cast<size_t>(ADPCMBlockAlign());
  BlockArea_.assign(std::max(blockAlign, kReadAheadBytes / blockAlign * blockAlign), 0);
  AheadNext_ = AheadEnd_ = 0;
  SkipFrames_ = 0;
  CachedBitsPerSample = 16;
  // The fact count, held to what the blocks present decode to (a short
  // last block counts whole, its missing bytes taken as 0). A fact count
  // of 0 beside audio is a writer that never filled it in: the blocks tell.
  const int64_t inFile = DataBytesInFile();
  int64_t frames = static_cast<uint32_t>(WavType_ == wtDVIADPCM ? IMATotalSamples : MSTotalSamples);
  if (inFile >= 0) {
    const int64_t blocks = (inFile + static_cast<int64_t>(blockAlign) - 1) / static_cast<int64_t>(blockAlign);
    const int64_t present = blocks * ADPCMFramesPerBlock();
    if (frames == 0 || frames > present) frames = present;
  } else if (frames == 0) {
    // A pipe without a frame count: the blocks run to its end.
    TotalSamples = 0;
    Size = -1;
    return;
  }
  TotalSamples = frames;
  Size = frames * kBytesPerSample * CachedChannels;
}

const uint8_t* TWaveIn::NextADPCMBlock() {
  const size_t blockAlign = static_cast<size_t>(ADPCMBlockAlign());
  if (AheadEnd_ - AheadNext_ < blockAlign) {
    // Less than a block left: only at the end of the file. Keep it and
    // read on, in case the file has grown or a read came back short.
    size_t left = AheadEnd_ - AheadNext_;
    std::memmove(BlockArea_.data(), BlockArea_.data() + AheadNext_, left);
    AheadNext_ = 0;
    AheadEnd_ = left;
    while (AheadEnd_ < BlockArea_.size()) {
      int64_t n = Stream->Read(BlockArea_.data() + AheadEnd_, static_cast<int64_t>(BlockArea_.size() - AheadEnd_));
      if (n <= 0) break;
      AheadEnd_ += static_cast<size_t>(n);
    }
    if (AheadEnd_ == 0) return nullptr;
    if (AheadEnd_ < blockAlign) {
      // A short last block is decoded whole, its missing bytes taken as 0.
      std::memset(BlockArea_.data() + AheadEnd_, 0, blockAlign - AheadEnd_);
      AheadEnd_ = blockAlign;
    }
  }
  const uint8_t* block = BlockArea_.data() + AheadNext_;
  AheadNext_ += blockAlign;
  return block;
}

std::span<const uint8_t> TWaveIn::RefillADPCM() {
  const int32_t channels = CachedChannels;
  const int32_t frameBytes = kBytesPerSample * channels;
  for (;;) {
    const uint8_t* block = NextADPCMBlock();
    if (block == nullptr) return {};
    uint8_t* out = Buffer_.data();
    int32_t frames;
    if (!LoadADPCMHeader(block)) {
      // A damaged block: silence of its length keeps the rest in time.
      frames = ADPCMFramesPerBlock();
      std::memset(out, 0, static_cast<size_t>(frames * frameBytes));
      NoteDamage(1, Position, int64_t{frames} * frameBytes);
    } else if (WavType_ == wtDVIADPCM) {
      int32_t codeBytes = IMABlockAlign - kIMAHeaderBytesPerChannel * channels;
      const uint8_t* codes = block + kIMAHeaderBytesPerChannel * channels;
      frames = channels == 2 ? DecodeIMAStereo(codes, out, codeBytes, IMAState)
                             : DecodeIMAMono(codes, out, codeBytes, IMAState[0]);
    } else {
      const uint8_t* codes = block + kMSHeaderBytesPerChannel * channels;
      frames = channels == 2 ? DecodeMSStereo(codes, out, MSSamplesPerBlock, MSState, Coefficients.data())
                             : DecodeMSMono(codes, out, MSSamplesPerBlock, MSState[0], Coefficients.data());
    }
    // A run that starts inside a block starts at its first frame, not at
    // the block's; and nothing beyond the run's Size (the fact count, for
    // a whole file) is delivered, so the padding of the last block never
    // reaches the output. Together the run delivers exactly its range.
    const int32_t skip = std::min(SkipFrames_, frames);
    SkipFrames_ -= skip;
    const int64_t left = RunLeft();
    const int64_t take = std::min<int64_t>(int64_t{frames - skip} * frameBytes, left >= 0 ? left : INT64_MAX);
    if (take > 0) return {out + int64_t{skip} * frameBytes, static_cast<size_t>(take)};
    // The whole block lay before the sought frame (a header whose samples
    // per block understate the blocks): on to the next one.
  }
}

bool TWaveIn::SeekADPCM(int64_t Sample) {
  Sample = std::max<int64_t>(Sample, 0);
  int64_t block = Sample / ADPCMSamplesPerBlock();
  Stream->SetPosition(block * ADPCMBlockAlign() + DataOffset);
  AheadNext_ = AheadEnd_ = 0;
  SkipFrames_ = static_cast<int32_t>(Sample - block * ADPCMSamplesPerBlock());
  return true;
}

}  // namespace qm
