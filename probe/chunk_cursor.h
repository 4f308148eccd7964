// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one cursor over the chunks of a RIFF-family source (RIFF/WAVE, RF64,
// BW64, Wave64): the chunk header layout, RF64's deferred data size, the pad
// byte and Wave64's alignment are known here and nowhere else. The reader's
// walk (which stops at the audio) and the tag reader (which goes on to the
// end) are loops over it.
//
//   RIFF, RF64  4-byte identifier, 32-bit little-endian size, the body, a
//               pad byte after an odd-sized body (or none, where its writer
//               left it out and the next identifier shows it)
//   Wave64      16-byte GUID whose first four bytes spell the name, 64-bit
//               size counting the 24-byte header, bodies padded to 8 bytes
//
// Use: construct (it stands at the first chunk, or at none), then while
// AtChunk(): look at Chunk(), Read() as much of the body as wanted, Next().
// The stream is read in order but for one byte stepped back when a pad byte
// turns out to be missing, so a pipe's stream serves.

#include <array>
#include <cstdint>

#include "platform/streams/streams.h"
#include "probe/source_probe.h"

namespace qm::sources {

struct TChunk {
  // RIFF: the identifier as stored; Wave64: the first four bytes of the GUID.
  std::array<uint8_t, 4> Id{};
  // Wave64: the GUID's other twelve bytes are the tail its names share.
  // Always true for RIFF.
  bool StandardGuid = true;
  int64_t Offset = 0;      // the header's first byte
  int64_t SizeOffset = 0;  // the size field's first byte
  int64_t Body = 0;        // the body's first byte
  uint64_t Field = 0;      // the size field as stored (Wave64: with the header)
  // The body's length as the layout states it: the 32-bit field, but for an
  // RF64 data chunk whose field is all ones, the ds64 chunk's data size.
  // -1 where none is stated (an RF64 data chunk of all ones with no ds64
  // size before it, a Wave64 size smaller than its header or beyond 2^62); the
  // cursor cannot step past such a chunk.
  int64_t Length = 0;
};

class TChunkCursor {
 public:
  // Stands at the first chunk of the source `probe` describes, reading
  // `stream` from probe.FirstChunk (RIFF family) or from 0 (Wave64, whose
  // WAVE GUID is checked). A probe of any other format yields no chunk.
  TChunkCursor(TStream& stream, const TSourceProbe& probe);

  bool AtChunk() const { return atChunk_; }
  const TChunk& Chunk() const { return chunk_; }

  // Reads up to `count` bytes of the current body from where the last read
  // ended; never past the body where its length is stated. Returns the bytes
  // read.
  int64_t Read(void* buffer, int64_t count);

  // Steps past the rest of the body and its padding, whatever was read of
  // it, to the next chunk. False (and AtChunk() false) when the chunks run
  // out: the end of the stream, a header cut short, or an unstated length.
  bool Next();

 private:
  bool ReadRiffHeader(int64_t at);
  bool ReadWave64Header(int64_t at);
  bool ReadAt(int64_t at, void* buffer, int64_t count);

  TStream& stream_;
  const int64_t streamSize_;
  const bool wave64_;
  const bool rf64_;
  bool atChunk_ = false;
  TChunk chunk_;
  int64_t pos_ = 0;  // the stream offset of the next body byte Read() gives
  // RF64: the data size of its ds64 chunk, -1 until one is met. The cursor
  // reads a ds64 body itself and hands those bytes on to Read().
  int64_t ds64Data_ = -1;
  std::array<uint8_t, 16> ds64Body_{};
  int64_t ds64Taken_ = 0;
};

}  // namespace qm::sources
