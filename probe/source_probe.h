// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one look at an input's first bytes. Everything that needs to know what
// a source is (the reader factory, the chunk walk, the tag reader, a cue
// sheet's image resolver, the batch) asks here, and nowhere else are the
// containers' markers compared.
//
// The probe reads the head once: kProbeHeadBytes, more only for text that
// starts like a cue sheet (up to kSheetHeadBytes) and for the bytes behind
// a leading ID3v2 tag. It decides in this order:
//   cue sheet     text (no NUL) whose first command is a sheet's, with a
//                 FILE or TRACK line
//   FLAC          the stream marker at 0, or right behind an ID3v2 tag
//   Ogg FLAC      an Ogg page at 0 whose first packet is FLAC's mapping
//   Wave64        its RIFF GUID at 0 (its WAVE GUID at 24 is the walk's check)
//   AIFF, AIFF-C  FORM at 0 with AIFF or AIFC at 8
//   RIFF, RF64, BW64  the marker searched byte by byte, in either letter
//                 case, then WAVE; both must end before kHeadSearchBound
//   raw CD audio  none of those, when the caller's sheet calls the file raw
// What none of them is, is Unknown.

#include <cstdint>
#include <string>

#include "platform/streams/streams.h"

namespace qm::sources {

// The marker search of the RIFF family ends at this offset.
inline constexpr int64_t kHeadSearchBound = 8192;
// Bytes the probe reads for any input.
inline constexpr int64_t kProbeHeadBytes = kHeadSearchBound + 8;
// Bytes read of what starts like a sheet: a sheet's first commands lie there.
inline constexpr int64_t kSheetHeadBytes = 65536;

enum class TSourceFormat : uint8_t {
  Unknown,
  CueSheet,
  Riff,     // RIFF/WAVE
  Rf64,     // RF64 or BW64: RIFF whose sizes may live in a ds64 chunk
  Wave64,
  Aiff,     // AIFF or AIFF-C
  Flac,
  OggFlac,
  RawCd,    // headerless 16-bit stereo at 44100 Hz
};

// What a raw image is, when the sheet says it is one.
enum class TRawHint : uint8_t { None, LittleEndian, BigEndian };

struct TSourceProbe {
  TSourceFormat Format = TSourceFormat::Unknown;
  // Where the container begins: the RIFF-family marker, the FLAC stream
  // marker behind an ID3v2 tag; 0 otherwise.
  int64_t Start = 0;
  // RIFF family: the offset of the first chunk identifier after WAVE.
  int64_t FirstChunk = 0;
  bool AifC = false;       // AIFF-C: COMM names its coding
  bool RawBigEndian = false;

  bool IsFlac() const { return Format == TSourceFormat::Flac || Format == TSourceFormat::OggFlac; }
};

// Probes `path` ("-": standard input, whose bytes stay for the reader that
// opens it next). A file that cannot be opened or read is Unknown (or raw
// CD audio under a raw hint): its reader reports the error when it opens it.
TSourceProbe ProbeSource(const std::string& path, TRawHint hint = TRawHint::None);
// Probes the stream from its start and leaves it there.
TSourceProbe ProbeStream(TStream& stream, TRawHint hint = TRawHint::None);

// Identifiers match when each byte differs by 0, 32 or 224 modulo 256:
// letters match in either case, and the space of "fmt " also matches 0 or 64.
inline bool MatchChunkId(const uint8_t* found, const char* expected) {
  for (int i = 0; i < 4; ++i) {
    const auto d = static_cast<uint8_t>(found[i] - static_cast<uint8_t>(expected[i]));
    if (d != 0 && d != 32 && d != 224) return false;
  }
  return true;
}

// Probes made by this process so far, for benchmarks and tests that show a
// source is looked at once.
int64_t ProbesMade();

}  // namespace qm::sources
