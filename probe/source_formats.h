// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of source formats: a format is a row. Each row says how the
// probe knows the format from an input's head, which reader reads it, where
// its tags are, the file extensions it is kept under (a sheet's image found
// under another name, the file managers' patterns), its MIME types (the
// file managers' menus) and the Debian package whose library decodes it.
// The probe, the reader factory, the tag reader, the recompressed-image
// fallback and the menus read this table and keep no list of their own.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streams/streams.h"
#include "probe/source_probe.h"

namespace qm::sources {

// The reader a format needs; the factory maps each to its class.
enum class TReaderKind : uint8_t {
  None,   // nothing to read as audio: a cue sheet
  Wave,   // the WAV family and AIFF, and what no row knows (refused there as unrecognised)
  Flac,   // FLAC, native or in Ogg
  RawCd,  // headerless CD audio
};

// Where a format keeps its tags, for the tag reader.
enum class TTagKind : uint8_t {
  None,
  RiffChunks,      // LIST/INFO and id3 chunks of a RIFF file, read in place
  GatheredChunks,  // the same chunks of an RF64, BW64 or Wave64 file, gathered first
  AiffId3,         // the ID3 chunk of AIFF and AIFF-C
  FlacBlocks,      // Vorbis comments and PICTURE blocks of a native FLAC stream
  OggFlacBlocks,   // the same, in Ogg pages
};

// An input's head as the probe read it, for the rows' recognisers.
struct TProbeHead {
  TStream& Stream;
  // At least the first kProbeHeadBytes of the stream (fewer when it is
  // shorter); a recogniser may read more into it.
  std::vector<uint8_t>& Bytes;
  TRawHint Hint = TRawHint::None;
  bool MayBeSheet = false;  // files may be sheets; standard input is audio

  int64_t Size() const { return static_cast<int64_t>(Bytes.size()); }
  // True when `marker` (`length` bytes) lies at `offset`.
  bool At(int64_t offset, const char* marker, size_t length = 4) const;
};

// True when the head is the row's format; fills the probe's fields (its
// Format is the row's when called, and may be narrowed).
using TRecognise = bool (*)(TProbeHead& head, TSourceProbe& probe);

struct TSourceFormatRow {
  TSourceFormat Format;
  const char* Name;      // for tests and messages that name a format
  TRecognise Recognise;  // null: found by another row's recogniser
  TReaderKind Reader;
  TTagKind Tags;
  const char* Extensions;  // lower case, space-separated, without the dot
  const char* MimeTypes;   // each ended by ';', as desktop files list them
  const char* Package;     // the Debian package of its decoding library; "" when built in
};

// The rows in the order the probe tries them. The last is Unknown's.
std::span<const TSourceFormatRow> SourceFormats();
// The row of `format`.
const TSourceFormatRow& SourceFormatRow(TSourceFormat format);

// True when `extension` (without the dot, any letter case) is one of a
// format that a reader reads: the names a recompressed image may carry.
bool IsAudioExtension(std::string_view extension);
// Every row's MIME types in table order, for the file managers' menus.
std::string MenuMimeTypes();
// "*.wav;*.WAV;*.Wav;..." of every row's extensions, for menus that match
// file names rather than types.
std::string MenuNamePatterns();

}  // namespace qm::sources
