// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/source_formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "probe/sheet_words.h"

namespace qm::sources {

bool TProbeHead::At(int64_t offset, const char* marker, size_t length) const {
  return offset >= 0 && offset + static_cast<int64_t>(length) <= Size() &&
         std::memcmp(Bytes.data() + offset, marker, length) == 0;
}

namespace {

// Wave64 names its chunks by GUID; the outer one spells the RIFF name in
// lower case ahead of a tail of its own.
constexpr uint8_t kWave64RiffGuid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                         0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr int64_t kId3HeaderBytes = 10;

// ---- cue sheets ---------------------------------------------------------------

std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsSheetCommand(std::string_view word) {
  static constexpr std::string_view kCommands[] = {"REM",  "FILE",  "TRACK",   "INDEX",      "TITLE",  "PERFORMER",
                                                   "SONGWRITER", "ISRC", "FLAGS", "CATALOG", "CDTEXTFILE", "PREGAP",
                                                   "POSTGAP"};
  const std::string w = Upper(word);
  return std::find(std::begin(kCommands), std::end(kCommands), w) != std::end(kCommands);
}

bool IsTrackNumber(std::string_view s) {
  if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return std::stoi(std::string(s)) <= 99;
}

enum class TSheetLook { No, StartsLikeOne, Yes };

// Text whose first command is a sheet's and that has a FILE or TRACK line
// shaped as a sheet writes them, so that prose starting with "Track" is none.
TSheetLook LookAsSheet(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return TSheetLook::No;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool first = true;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    const auto words = SheetWords(line);
    if (words.empty()) continue;
    if (first && !IsSheetCommand(words[0])) return TSheetLook::No;
    first = false;
    const std::string c = Upper(words[0]);
    if ((c == "FILE" && words.size() >= 3) || (c == "TRACK" && words.size() >= 2 && IsTrackNumber(words[1])))
      return TSheetLook::Yes;
  }
  return first ? TSheetLook::No : TSheetLook::StartsLikeOne;
}

// ---- audio containers ------------------------------------------------------------

// The size of an ID3v2 tag at the head: four 7-bit bytes after a 10-byte header.
int64_t Id3v2Size(const TProbeHead& h) {
  if (h.Size() < kId3HeaderBytes || !h.At(0, "ID3", 3)) return -1;
  const uint8_t* s = h.Bytes.data() + 6;
  return kId3HeaderBytes + (int64_t{s[0] & 0x7F} << 21 | (s[1] & 0x7F) << 14 | (s[2] & 0x7F) << 7 | (s[3] & 0x7F));
}

// The RIFF family's marker, then WAVE, each searched byte by byte; a window
// must end before the bound. `anywhere` false: the marker only at 0.
bool FindRiff(const TProbeHead& h, bool anywhere, TSourceProbe& probe) {
  const int64_t last = std::min(h.Size(), kHeadSearchBound - 1);  // a window ends before this
  int64_t k = 0;
  for (; k + 4 <= last; ++k) {
    const uint8_t* w = h.Bytes.data() + k;
    if (MatchChunkId(w, "RIFF") || MatchChunkId(w, "RF64") || MatchChunkId(w, "BW64")) break;
    if (!anywhere) return false;
  }
  if (k + 4 > last) return false;
  const bool riff = MatchChunkId(h.Bytes.data() + k, "RIFF");
  for (int64_t w = k + 4; w + 4 <= last; ++w)
    if (MatchChunkId(h.Bytes.data() + w, "WAVE")) {
      probe.Format = riff ? TSourceFormat::Riff : TSourceFormat::Rf64;
      probe.Start = k;
      probe.FirstChunk = w + 4;
      return true;
    }
  return false;
}

// ---- the rows' recognisers ----------------------------------------------------

bool KnowSheet(TProbeHead& head, TSourceProbe&) {
  if (!head.MayBeSheet || head.Hint != TRawHint::None) return false;
  std::vector<uint8_t>& bytes = head.Bytes;
  // A sheet saved as UTF-16 (after its byte-order mark) is judged by its
  // ASCII characters; anything else stands as a character no command has.
  std::string narrow;
  auto text = [&]() -> std::string_view {
    const bool le = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool be = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!le && !be) return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    narrow.clear();
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const uint8_t lo = le ? bytes[i] : bytes[i + 1], hi = le ? bytes[i + 1] : bytes[i];
      narrow += hi == 0 && lo != 0 ? static_cast<char>(lo) : '?';
    }
    return narrow;
  };
  TSheetLook look = LookAsSheet(text());
  if (look == TSheetLook::StartsLikeOne && head.Size() == kProbeHeadBytes) {
    bytes.resize(kSheetHeadBytes);
    bytes.resize(static_cast<size_t>(kProbeHeadBytes + head.Stream.Read(bytes.data() + kProbeHeadBytes,
                                                                         kSheetHeadBytes - kProbeHeadBytes)));
    look = LookAsSheet(text());
  }
  return look == TSheetLook::Yes;
}

// The stream marker at 0, or right behind an ID3v2 tag.
bool KnowFlac(TProbeHead& head, TSourceProbe& probe) {
  if (head.At(0, "fLaC")) return true;
  const int64_t tag = Id3v2Size(head);
  if (tag < 0) return false;
  uint8_t marker[4] = {};
  head.Stream.SetPosition(tag);
  if (head.Stream.Read(marker, 4) != 4 || std::memcmp(marker, "fLaC", 4) != 0) return false;
  probe.Start = tag;
  return true;
}

// An Ogg page's first packet begins at 28 when its segment table is one
// byte long, as a mapping's first page always is: 0x7F "FLAC".
bool KnowOggFlac(TProbeHead& head, TSourceProbe&) { return head.At(0, "OggS") && head.At(28, "\x7F" "FLAC", 5); }

// Its RIFF GUID at 0 (its WAVE GUID at 24 is the chunk walk's check).
bool KnowWave64(TProbeHead& head, TSourceProbe&) {
  return head.Size() >= 16 && std::memcmp(head.Bytes.data(), kWave64RiffGuid, 16) == 0;
}

bool KnowAiff(TProbeHead& head, TSourceProbe& probe) {
  if (!head.At(0, "FORM") || !(head.At(8, "AIFF") || head.At(8, "AIFC"))) return false;
  probe.AifC = head.At(8, "AIFC");
  return true;
}

// RIFF, RF64 or BW64: the marker searched byte by byte, in either letter
// case, then WAVE. A sheet's image is audio from its first byte: only a
// marker there makes it a container rather than raw samples.
bool KnowRiffFamily(TProbeHead& head, TSourceProbe& probe) { return FindRiff(head, head.Hint == TRawHint::None, probe); }

// ---- lossy streams -----------------------------------------------------------------
// Known so that a library copies them as they are; no reader of ours takes them.

// The length of the MPEG audio frame whose header is at `p`, or 0 when the
// four bytes are no valid header.
int64_t MpegFrameBytes(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (p[1] >> 1) & 3;    // 3: I, 2: II, 1: III
  const int rateIndex = (p[2] >> 4) & 15, srIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3) return 0;
  // kbit/s by [MPEG-1?][layer I, II, III][index].
  static constexpr int kRates[2][3][15] = {
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
  static constexpr int kSampleRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int l = 3 - layer;  // 0: I, 1: II, 2: III
  const int64_t bitrate = int64_t{kRates[mpeg1][l][rateIndex]} * 1000;
  const int64_t rate = kSampleRates[srIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  if (l == 0) return (12 * bitrate / rate + padding) * 4;
  return (l == 2 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

int64_t AdtsFrameBytes(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0 || ((p[2] >> 2) & 15) > 12) return 0;
  return (int64_t{p[3] & 3} << 11) | (int64_t{p[4]} << 3) | (p[5] >> 5);
}

// Frames at the start of `bytes` whose next header follows where the first
// ends; behind a tag one frame is enough, since the tag already says it is
// audio.
bool Frames(const std::vector<uint8_t>& bytes, int64_t (*frameBytes)(const uint8_t*), bool tagged) {
  const auto size = static_cast<int64_t>(bytes.size());
  if (size < 6) return false;
  const int64_t n = frameBytes(bytes.data());
  if (n < 7) return false;
  if (n + 6 > size) return tagged;
  return frameBytes(bytes.data() + n) > 0;
}

// Frames of `frameBytes` at 0, or behind an ID3v2 tag (which may be longer
// than the head).
bool KnowFrames(TProbeHead& head, int64_t (*frameBytes)(const uint8_t*)) {
  if (head.Hint != TRawHint::None) return false;
  const int64_t tag = Id3v2Size(head);
  if (tag < 0) return Frames(head.Bytes, frameBytes, false);
  std::vector<uint8_t> behind(4096);
  head.Stream.SetPosition(tag);
  behind.resize(static_cast<size_t>(std::max<int64_t>(head.Stream.Read(behind.data(), 4096), 0)));
  return Frames(behind, frameBytes, true);
}

bool KnowOggVorbis(TProbeHead& head, TSourceProbe&) {
  return head.Hint == TRawHint::None && head.At(0, "OggS") && head.At(28, "\x01vorbis", 7);
}
bool KnowOggOpus(TProbeHead& head, TSourceProbe&) {
  return head.Hint == TRawHint::None && head.At(0, "OggS") && head.At(28, "OpusHead", 8);
}
bool KnowMpeg(TProbeHead& head, TSourceProbe&) { return KnowFrames(head, MpegFrameBytes); }
// AAC in ADTS frames, or in an MP4 whose head names the mp4a coding.
bool KnowAac(TProbeHead& head, TSourceProbe&) {
  if (head.Hint != TRawHint::None) return false;
  if (head.At(4, "ftyp")) {
    const std::string_view bytes(reinterpret_cast<const char*>(head.Bytes.data()), head.Bytes.size());
    return bytes.find("mp4a") != std::string_view::npos && bytes.find("alac") == std::string_view::npos;
  }
  return KnowFrames(head, AdtsFrameBytes);
}

// None of the above, when the caller's sheet calls the file raw.
bool KnowRawCd(TProbeHead& head, TSourceProbe& probe) {
  if (head.Hint == TRawHint::None) return false;
  probe.RawBigEndian = head.Hint == TRawHint::BigEndian;
  return true;
}

using enum TSourceFormat;
using R = TReaderKind;
using T = TTagKind;

// The probe tries the rows in this order: a sheet is text, so it goes
// first; the markers at fixed places next; the RIFF search, which looks
// anywhere in the head, after every format that could carry a WAV header
// inside its own; raw CD audio, which any bytes are, last.
constexpr TSourceFormatRow kRows[] = {
    {CueSheet, "cue sheet", KnowSheet, R::None, T::None, "cue", "application/x-cue;", ""},
    {Flac, "FLAC", KnowFlac, R::Flac, T::FlacBlocks, "flac fla", "audio/flac;audio/x-flac;", "libflac12"},
    {OggFlac, "Ogg FLAC", KnowOggFlac, R::Flac, T::OggFlacBlocks, "oga", "", "libflac12"},
    {Wave64, "Wave64", KnowWave64, R::Wave, T::GatheredChunks, "w64", "", ""},
    {Aiff, "AIFF", KnowAiff, R::Wave, T::AiffId3, "aif aiff aifc", "audio/x-aiff;audio/aiff;", ""},
    // The run-time module's formats go here, each known by its own marker,
    // ahead of the RIFF search below: some keep a WAV header inside.
    {Riff, "WAV", KnowRiffFamily, R::Wave, T::RiffChunks, "wav wave", "audio/wav;audio/x-wav;audio/wave;audio/vnd.wave;", ""},
    {Rf64, "RF64", nullptr, R::Wave, T::GatheredChunks, "rf64 bw64", "", ""},
    // Lossy streams: known so that a library copies them; the WAV reader
    // refuses them as unrecognised, as it does what no row knows.
    {OggVorbis, "Ogg Vorbis", KnowOggVorbis, R::Wave, T::None, "", "", ""},
    {OggOpus, "Ogg Opus", KnowOggOpus, R::Wave, T::None, "", "", ""},
    {Mpeg, "MPEG audio", KnowMpeg, R::Wave, T::None, "", "", ""},
    {Aac, "AAC", KnowAac, R::Wave, T::None, "", "", ""},
    {RawCd, "raw CD audio", KnowRawCd, R::RawCd, T::None, "", "", ""},
    // What no row knows goes to the WAV reader, which refuses it as unrecognised.
    {Unknown, "unknown", nullptr, R::Wave, T::None, "", "", ""},
};

// Each space-separated word of `list`.
template <typename F>
void EachWord(std::string_view list, F&& f) {
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(' ', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) f(list.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::span<const TSourceFormatRow> SourceFormats() { return kRows; }

const TSourceFormatRow& SourceFormatRow(TSourceFormat format) {
  for (const TSourceFormatRow& row : kRows)
    if (row.Format == format) return row;
  return kRows[std::size(kRows) - 1];
}

bool IsAudioExtension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool found = false;
  for (const TSourceFormatRow& row : kRows)
    if (row.Reader != TReaderKind::None)
      EachWord(row.Extensions, [&](std::string_view e) { found = found || e == lower; });
  return found;
}

std::string MenuMimeTypes() {
  std::string all;
  for (const TSourceFormatRow& row : kRows) all += row.MimeTypes;
  return all;
}

std::string MenuNamePatterns() {
  std::string all;
  for (const TSourceFormatRow& row : kRows)
    EachWord(row.Extensions, [&](std::string_view e) {
      // File managers that match names may do so in one letter case:
      // the lower, upper and capitalised spellings are the ones found.
      std::string upper(e), capital(e);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      capital[0] = upper[0];
      for (const std::string& spelling : {std::string(e), upper, capital}) {
        if (!all.empty()) all += ';';
        all += "*." + spelling;
      }
    });
  return all;
}

}  // namespace qm::sources
