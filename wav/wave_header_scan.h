#pragma once
// The RIFF/WAVE header scan shared by the reader (to find what it reads)
// and the writer (to find where it appends), and the patch of one field.
//
// From offset 0 the scan searches byte by byte for "RIFF", then for "WAVE",
// then walks the chunks: first a fmt chunk, then (when the fmt handler asks
// for it) a fact chunk, then the data chunk; other chunks before or between
// them are stepped over, an odd-sized body together with its pad byte. It
// gives up at the end of the stream or when the data chunk's identifier
// would not end before offset 8192.

#include <cstdint>
#include <functional>

#include "platform/streams/streams.h"

namespace qm::wav {

// The bytes of a fmt or fact body handed to a handler; a shorter body is
// followed by zeros up to this size.
inline constexpr uint32_t kMaxScannedBody = 256;
inline constexpr int64_t kHeaderScanBound = 8192;

// What the scan looks for after the fmt chunk.
enum class TScanNext { Fact, Data, Stop };

struct TWaveScanHandlers {
  // The fmt body and its declared size; Stop ends the scan (unrecognised).
  std::function<TScanNext(const uint8_t* body, uint32_t size)> Fmt;
  // The fact body and the file offset where it starts.
  std::function<void(const uint8_t* body, int64_t bodyOffset)> Fact;
  // The data chunk: the file offset of its size field and the size.
  std::function<void(int64_t sizeOffset, uint32_t size)> Data;
};

// Scans `stream` from its start. True when the data chunk was found in
// order; the stream then stands at its first body byte. False when the
// scan gave up or the fmt handler stopped it.
bool ScanWaveHeader(TStream& stream, const TWaveScanHandlers& handlers);

// Writes a 32-bit little-endian header field at `offset` (a size or a count
// that is known only once the audio is written).
void PatchField32(TStream& stream, int64_t offset, uint32_t value);

}  // namespace qm::wav
