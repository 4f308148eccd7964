// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/source_probe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "probe/sheet_words.h"
#include "probe/source_stream.h"

namespace qm::sources {

namespace {

std::atomic<int64_t> probes{0};

// Wave64 names its chunks by GUID; the outer one spells the RIFF name in
// lower case ahead of a tail of its own.
constexpr uint8_t kWave64RiffGuid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                         0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr int64_t kId3HeaderBytes = 10;

struct THead {
  const uint8_t* p;
  int64_t n;
  bool At(int64_t offset, const char* marker, size_t length = 4) const {
    return offset + static_cast<int64_t>(length) <= n && std::memcmp(p + offset, marker, length) == 0;
  }
};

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
int64_t Id3v2Size(const THead& h) {
  if (h.n < kId3HeaderBytes || !h.At(0, "ID3", 3)) return -1;
  const uint8_t* s = h.p + 6;
  return kId3HeaderBytes + (int64_t{s[0] & 0x7F} << 21 | (s[1] & 0x7F) << 14 | (s[2] & 0x7F) << 7 | (s[3] & 0x7F));
}

// The RIFF family's marker, then WAVE, each searched byte by byte; a window
// must end before the bound. `anywhere` false: the marker only at 0.
bool FindRiff(const THead& h, bool anywhere, TSourceProbe& probe) {
  const int64_t last = std::min(h.n, kHeadSearchBound - 1);  // a window ends before this
  int64_t k = 0;
  for (; k + 4 <= last; ++k) {
    const uint8_t* w = h.p + k;
    if (MatchChunkId(w, "RIFF") || MatchChunkId(w, "RF64") || MatchChunkId(w, "BW64")) break;
    if (!anywhere) return false;
  }
  if (k + 4 > last) return false;
  const bool riff = MatchChunkId(h.p + k, "RIFF");
  for (int64_t w = k + 4; w + 4 <= last; ++w)
    if (MatchChunkId(h.p + w, "WAVE")) {
      probe.Format = riff ? TSourceFormat::Riff : TSourceFormat::Rf64;
      probe.Start = k;
      probe.FirstChunk = w + 4;
      return true;
    }
  return false;
}

// ---- lossy streams -----------------------------------------------------------------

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

// Frames at `at` whose next header follows where the first ends; behind a
// tag one frame is enough, since the tag already says it is audio.
bool Frames(const THead& h, int64_t at, int64_t (*frameBytes)(const uint8_t*), bool tagged) {
  if (at + 6 > h.n) return false;
  const int64_t n = frameBytes(h.p + at);
  if (n < 7) return false;
  if (at + n + 6 > h.n) return tagged;
  return frameBytes(h.p + at + n) > 0;
}

bool FindLossy(TStream& stream, const THead& h, TSourceProbe& probe) {
  const auto found = [&](TSourceFormat f) {
    probe.Format = f;
    return true;
  };
  if (h.At(0, "OggS") && h.At(28, "\x01vorbis", 7)) return found(TSourceFormat::OggVorbis);
  if (h.At(0, "OggS") && h.At(28, "OpusHead", 8)) return found(TSourceFormat::OggOpus);
  if (h.At(4, "ftyp")) {
    const std::string_view head(reinterpret_cast<const char*>(h.p), static_cast<size_t>(h.n));
    if (head.find("mp4a") != std::string_view::npos && head.find("alac") == std::string_view::npos)
      return found(TSourceFormat::Aac);
    return false;
  }
  int64_t at = 0;
  const int64_t tag = Id3v2Size(h);
  std::vector<uint8_t> behind;
  THead frames = h;
  if (tag >= 0) {
    // The frames lie behind the tag, which may be longer than the head.
    behind.resize(4096);
    stream.SetPosition(tag);
    behind.resize(static_cast<size_t>(stream.Read(behind.data(), static_cast<int64_t>(behind.size()))));
    frames = THead{behind.data(), static_cast<int64_t>(behind.size())};
  }
  if (Frames(frames, at, MpegFrameBytes, tag >= 0)) return found(TSourceFormat::Mpeg);
  if (Frames(frames, at, AdtsFrameBytes, tag >= 0)) return found(TSourceFormat::Aac);
  return false;
}

TSourceProbe ProbeHead(TStream& stream, std::vector<uint8_t>& head, TRawHint hint, bool mayBeSheet) {
  TSourceProbe probe;
  const THead h{head.data(), static_cast<int64_t>(head.size())};
  if (mayBeSheet && hint == TRawHint::None) {
    // A sheet saved as UTF-16 (after its byte-order mark) is judged by its
    // ASCII characters; anything else stands as a character no command has.
    std::string narrow;
    auto text = [&]() -> std::string_view {
      const bool le = head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE;
      const bool be = head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF;
      if (!le && !be) return std::string_view(reinterpret_cast<const char*>(head.data()), head.size());
      narrow.clear();
      for (size_t i = 2; i + 1 < head.size(); i += 2) {
        const uint8_t lo = le ? head[i] : head[i + 1], hi = le ? head[i + 1] : head[i];
        narrow += hi == 0 && lo != 0 ? static_cast<char>(lo) : '?';
      }
      return narrow;
    };
    TSheetLook look = LookAsSheet(text());
    if (look == TSheetLook::StartsLikeOne && static_cast<int64_t>(head.size()) == kProbeHeadBytes) {
      head.resize(kSheetHeadBytes);
      head.resize(static_cast<size_t>(kProbeHeadBytes + stream.Read(head.data() + kProbeHeadBytes,
                                                                       kSheetHeadBytes - kProbeHeadBytes)));
      look = LookAsSheet(text());
    }
    if (look == TSheetLook::Yes) {
      probe.Format = TSourceFormat::CueSheet;
      return probe;
    }
  }
  if (h.At(0, "fLaC")) {
    probe.Format = TSourceFormat::Flac;
    return probe;
  }
  if (const int64_t tag = Id3v2Size(h); tag >= 0) {
    uint8_t marker[4] = {};
    stream.SetPosition(tag);
    if (stream.Read(marker, 4) == 4 && std::memcmp(marker, "fLaC", 4) == 0) {
      probe.Format = TSourceFormat::Flac;
      probe.Start = tag;
      return probe;
    }
  }
  // An Ogg page's first packet begins at 28 when its segment table is one
  // byte long, as a mapping's first page always is: 0x7F "FLAC".
  if (h.At(0, "OggS") && h.At(28, "\x7F" "FLAC", 5)) {
    probe.Format = TSourceFormat::OggFlac;
    return probe;
  }
  if (h.n >= 16 && std::memcmp(h.p, kWave64RiffGuid, 16) == 0) {
    probe.Format = TSourceFormat::Wave64;
    return probe;
  }
  if (h.At(0, "FORM") && (h.At(8, "AIFF") || h.At(8, "AIFC"))) {
    probe.Format = TSourceFormat::Aiff;
    probe.AifC = h.At(8, "AIFC");
    return probe;
  }
  // A sheet's image is audio from its first byte: only a marker there
  // makes it a container rather than raw samples.
  if (FindRiff(h, hint == TRawHint::None, probe)) return probe;
  if (hint == TRawHint::None && FindLossy(stream, h, probe)) return probe;
  if (hint != TRawHint::None) {
    probe.Format = TSourceFormat::RawCd;
    probe.RawBigEndian = hint == TRawHint::BigEndian;
  }
  return probe;
}

TSourceProbe Probe(TStream& stream, TRawHint hint, bool mayBeSheet) {
  ++probes;
  std::vector<uint8_t> head(static_cast<size_t>(kProbeHeadBytes));
  stream.SetPosition(0);
  head.resize(static_cast<size_t>(stream.Read(head.data(), kProbeHeadBytes)));
  TSourceProbe probe = ProbeHead(stream, head, hint, mayBeSheet);
  stream.SetPosition(0);
  return probe;
}

TSourceProbe Unreadable(TRawHint hint) {
  TSourceProbe probe;
  if (hint != TRawHint::None) {
    probe.Format = TSourceFormat::RawCd;
    probe.RawBigEndian = hint == TRawHint::BigEndian;
  }
  return probe;
}

}  // namespace

TSourceProbe ProbeSource(const std::string& path, TRawHint hint) {
  try {
    auto stream = OpenSourceStream(path);
    // Sheets are files: standard input is read as audio.
    return Probe(*stream, hint, !IsStandardInput(path));
  } catch (const std::exception&) {
    return Unreadable(hint);
  }
}

TSourceProbe ProbeStream(TStream& stream, TRawHint hint) {
  try {
    return Probe(stream, hint, false);
  } catch (const std::exception&) {
    return Unreadable(hint);
  }
}

int64_t ProbesMade() { return probes.load(); }

}  // namespace qm::sources
