// SPDX-License-Identifier: GPL-3.0-or-later
// The 16-bit <-> 8-bit sample converter. A block is converted in place in
// the component's own buffer: narrowing walks forward, widening walks
// backward so that the wider result never overwrites bytes not yet read.

#include <algorithm>
#include <cstring>
#include <limits>

#include "converters/audio_converters.h"
#include "converters/block_transfer.h"

namespace qm {

using namespace converter_messages;
using namespace converter_blocks;

namespace {

// The high byte of the sample offset to unsigned: the low byte is dropped,
// not rounded.
void Narrow(uint8_t* block, int32_t samples) {
  for (int32_t i = 0; i < samples; ++i) {
    int16_t s;
    std::memcpy(&s, block + 2 * i, 2);
    block[i] = static_cast<uint8_t>((s + 32768) >> 8);
  }
}

void Widen(uint8_t* block, int32_t samples) {
  for (int32_t i = samples - 1; i >= 0; --i) {
    int16_t s = static_cast<int16_t>((block[i] - 128) * 256);
    std::memcpy(block + 2 * i, &s, 2);
  }
}

}  // namespace

int32_t TSampleConverter::BitsPerSample() { return SourceOf(*this).BitsPerSample() == 16 ? 8 : 16; }
int32_t TSampleConverter::Channels() { return SourceOf(*this).Channels(); }
int32_t TSampleConverter::SampleRate() { return SourceOf(*this).SampleRate(); }

void TSampleConverter::StartReading() {
  TAudioInput& in = SourceOf(*this);
  in.StartReading();
  BeginRun(*this, BufferNext_, BufferLast_);
  InputEnded_ = false;
  FromWide_ = in.BitsPerSample() == 16;
  ChunkBytes_ = FromWide_ ? kBlockBytes : kBlockBytes / 2;
  // An unknown size (-1) stays unknown rather than turning into a huge or
  // negative byte count.
  const int64_t sourceSize = in.Size;
  if (sourceSize < 0)
    Size = -1;
  else if (FromWide_)
    Size = sourceSize >> 1;
  else
    Size = sourceSize * 2;
}

int32_t TSampleConverter::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(kTheStreamIsNotOpened);
  if (BufferNext_ > BufferLast_) {
    if (InputEnded_) return 0;
    BufferNext_ = 1;
    BufferLast_ = 0;
    auto read = [this](uint8_t* b, int32_t size) { return ReadInput(b, size); };
    int32_t bytes = FillBlock(read, Block_.data(), ChunkBytes_, InputEnded_);
    if (bytes == 0) return 0;
    if (FromWide_) {
      Narrow(Block_.data(), bytes / 2);
      BufferLast_ = bytes / 2;
    } else {
      Widen(Block_.data(), bytes);
      BufferLast_ = bytes * 2;
    }
    // A lone odd byte from a 16-bit source narrows to nothing.
    if (BufferLast_ == 0) return 0;
  }
  return HandOut(*this, BufferNext_, BufferLast_, Block_.data(), Buffer, BufferSize);
}

void TSampleConverter::FinishReading() {
  // A source destroyed during the run has nothing left to finish.
  if (TAudioInput* in = Input()) in->FinishReading();
  Busy = false;
}

}  // namespace qm
