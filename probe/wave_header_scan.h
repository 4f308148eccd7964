// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one walk over a wave file's chunks, shared by the reader (to find
// what it reads), the writer's append mode (to find where it appends) and
// the MPEG Layer-3 conversion (to find the compressed data); the one
// function that builds the 44-byte PCM header; and the patch of one field.
//
// Four containers hold the same fmt/fact/data structure, and the probe of
// the source's first bytes tells which (never the file's name):
//   RIFF/WAVE   32-bit little-endian sizes (walked as below)
//   RF64, BW64  the RIFF layout whose data size 0xFFFFFFFF defers to the
//               64-bit size of a ds64 chunk ahead of it
//   Wave64      16-byte GUID identifiers, 64-bit sizes that count the
//               24-byte chunk header, bodies padded to 8 bytes
//   AIFF(-C)    FORM, big-endian sizes, a COMM chunk (channels, frames,
//               bits, an 80-bit rate, the AIFF-C coding) and an SSND chunk
//               (offset and block size ahead of the samples); the walk
//               states its coding as the fmt body a WAV file would have
//
// The probe finds where a RIFF-family file's chunks begin (its marker and
// WAVE may sit behind a few kilobytes of other bytes). The walk then follows
// chunk sizes through the whole file: first a fmt chunk, then a fact chunk when
// the coding needs one (TagNeedsFact), then the data chunk; other chunks
// before or between them are stepped over, an odd-sized body together with
// its pad byte (or without it, where its writer left it out and the layout
// shows it). A data chunk met too early is stepped over like any other.
// The RIFF-family walks are loops over sources::TChunkCursor, which knows
// the chunk layouts; this file knows which chunks a reader needs.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/streams/streams.h"
#include "probe/source_probe.h"

namespace qm::wav {

// The bytes of a fmt body that the walk keeps; a shorter body is followed
// by zeros up to this size.
inline constexpr uint32_t kMaxScannedBody = 256;
// A LIST/INFO chunk longer than this is stepped over, not kept.
inline constexpr uint32_t kMaxInfoList = 1 << 20;
// The search for the RIFF family's marker and WAVE ends at this offset.
inline constexpr int64_t kHeaderScanBound = sources::kHeadSearchBound;

enum class TContainer : uint8_t { Riff, Rf64, Wave64, Aiff };

// What one walk found. Offsets are file offsets.
struct TWaveChunks {
  TContainer Container = TContainer::Riff;
  std::array<uint8_t, kMaxScannedBody> Fmt{};  // the fmt body, zeros after it
  uint32_t FmtSize = 0;                        // its declared size
  // The fact chunk's first four bytes (frames per channel) and where its
  // body starts; FactOffset is -1 when the coding needs no fact chunk.
  uint32_t Fact = 0;
  int64_t FactOffset = -1;
  // The data chunk: its size field, the size as declared and its body.
  int64_t DataSizeOffset = -1;
  uint32_t DataSize = 0;
  int64_t DataOffset = -1;
  // The data's length where a 64-bit field states it (RF64, Wave64); -1
  // where only DataSize does. A value of 0 means "to the end", as 0 and
  // 0xFFFFFFFF do in DataSize.
  int64_t DataLength = -1;
  // How the samples are stored, beyond what the fmt body says: AIFF keeps
  // them big-endian (but for `sowt`), and its 8-bit samples signed.
  bool BigEndian = false;
  bool SignedBytes = false;
  // The body of the first LIST chunk of kind INFO met before the data
  // ("INFO" and its text chunks, as stored); empty when none.
  std::vector<uint8_t> InfoList;
};

// Whether a fact chunk must come between fmt and data.
enum class TFactRule { AsTheCodingNeeds, NotNeeded };

// Walks `stream` from its start, reading it in order (a pipe's stream can
// step back only a little), as `probe` says the source is laid out; with no
// probe, it probes the stream itself. True when fmt, the fact chunk its coding
// needs (TagNeedsFact, unless `factRule` says none is) and data were found
// in that order; the stream then stands at the data's first byte. False
// otherwise (not a WAV-family source, or the chunks run out first); `found` then holds what was seen.
bool WalkWaveChunks(TStream& stream, TWaveChunks& found, TFactRule factRule = TFactRule::AsTheCodingNeeds,
                    const sources::TSourceProbe* probe = nullptr);

// The canonical 44-byte header of a PCM file: RIFF size dataSize + 36,
// fmt of 16 bytes (tag 1), block alignment (bits × channels) / 8 and a
// byte rate of rate × alignment.
using TPcmHeader = std::array<uint8_t, 44>;
TPcmHeader MakePcmHeader(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t dataSize);

// Writes a 32-bit little-endian header field at `offset` (a size or a count
// that is known only once the audio is written).
void PatchField32(TStream& stream, int64_t offset, uint32_t value);

}  // namespace qm::wav
