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
// delivered, no converted block, the lock free.
inline void BeginRun(TAudioConverter& self) {
  self.InputLock.Clear();
  self.Busy = true;
  self.Position = 0;
  self.BufferNext = 1;
  self.BufferLast = 0;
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
// unknown size (-1) stays unknown; the result is held within int32.
inline int32_t ScaledSize(int32_t sourceSize, double factor) {
  if (sourceSize < 0) return -1;
  double v = std::nearbyint(sourceSize * factor);  // halves to even
  return static_cast<int32_t>(std::min<double>(v, std::numeric_limits<int32_t>::max()));
}

// After a hand-out of `delivered` bytes: the source's progress mapped onto
// the converted stream, so a consumer's percentage follows the source. With
// no usable source size, Position simply counts the bytes delivered.
inline void UpdatePosition(TAudioInput& self, TAudioInput& source, int32_t delivered) {
  int32_t sourceSize = source.Size;
  if (sourceSize > 0 && self.Size >= 0) {
    double v = std::nearbyint(static_cast<double>(self.Size) / sourceSize * source.Position);
    self.Position = static_cast<int32_t>(std::clamp<double>(v, 0, std::numeric_limits<int32_t>::max()));
  } else {
    self.Position += delivered;
  }
}

// Copies what the consumer asks for from the converted block (1-based
// BufferNext..BufferLast), advances BufferNext and Position. Returns the
// bytes copied.
inline int32_t HandOut(TAudioConverter& self, const uint8_t* block, uint8_t* Buffer, int32_t BufferSize) {
  int32_t n = std::min(self.BufferLast - self.BufferNext + 1, BufferSize);
  if (n <= 0) return 0;
  std::memcpy(Buffer, block + self.BufferNext - 1, static_cast<size_t>(n));
  self.BufferNext += n;
  if (TAudioInput* in = self.Input()) UpdatePosition(self, *in, n);
  return n;
}

}  // namespace qm::converter_blocks
