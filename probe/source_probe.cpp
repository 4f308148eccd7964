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
