// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Block handling shared by the converters: filling a block from the source,
// handing a converted block out in the consumer's pieces, and mapping the
// source's Position and Size onto the converted stream.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "converters/audio_converters.h"
#include "pipeline/audio_classes.h"

namespace qm::converter_blocks {

// The converter's source; raises "Input not assigned" without one.
inline TAudioInput& SourceOf(TAudioConverter& self) {
  TAudioInput* in = self.Input();
  if (!in) throw EAudioException(converter_messages::kInputNotAssigned);
  return *in;
}

// The start of a run, after the source has started: Busy, nothing
// delivered, no converted block (the converter's BufferNext/BufferLast,
// which only it may move), the lock free.
inline void BeginRun(TAudioConverter& self, int32_t& bufferNext, int32_t& bufferLast) {
  self.InputLock.Clear();
  self.Busy = true;
  self.Position = 0;
  bufferNext = 1;
  bufferLast = 0;
}

// Reads from `read` (one locked source read per call) until `want` bytes
// are in `block` or a read returns 0. Returns the bytes read; `ended` is set
// when a read returned 0.
template <typename Read>
int32_t FillBlock(Read&& read, uint8_t* block, int32_t want, bool& ended) {
  int32_t have = 0;
  while (have < want) {
    int32_t n = read(block + have, want - have);
    if (n <= 0) {
      ended = true;
      break;
    }
    have += n;
  }
  return have;
}

// The converted stream's size for a source of `sourceSize` bytes. An
// unknown size (-1) stays unknown.
inline int64_t ScaledSize(int64_t sourceSize, double factor) {
  if (sourceSize < 0) return -1;
  double v = std::nearbyint(static_cast<double>(sourceSize) * factor);  // halves to even
  return static_cast<int64_t>(std::min<double>(v, static_cast<double>(std::numeric_limits<int64_t>::max() / 2)));
}

// After a hand-out of `delivered` bytes: the source's progress mapped onto
// the converted stream, so a consumer's percentage follows the source. With
// no usable source size, Position simply counts the bytes delivered.
inline void UpdatePosition(TAudioInput& self, TAudioInput& source, int32_t delivered) {
  int64_t sourceSize = source.Size;
  int64_t size = self.Size;
  if (sourceSize > 0 && size >= 0) {
    double v = std::nearbyint(static_cast<double>(size) / static_cast<double>(sourceSize) *
                              static_cast<double>(source.Position.load()));
    self.Position =
        static_cast<int64_t>(std::clamp<double>(v, 0, static_cast<double>(std::numeric_limits<int64_t>::max() / 2)));
  } else {
    self.Position += delivered;
  }
}

// Copies what the consumer asks for from the converted block (1-based
// bufferNext..bufferLast, the converter's window), advances bufferNext and
// Position. Returns the bytes copied.
inline int32_t HandOut(TAudioConverter& self, int32_t& bufferNext, int32_t bufferLast, const uint8_t* block,
                       uint8_t* Buffer, int32_t BufferSize) {
  int32_t n = std::min(bufferLast - bufferNext + 1, BufferSize);
  if (n <= 0) return 0;
  std::memcpy(Buffer, block + bufferNext - 1, static_cast<size_t>(n));
  bufferNext += n;
  if (TAudioInput* in = self.Input()) UpdatePosition(self, *in, n);
  return n;
}

}  // namespace qm::converter_blocks
