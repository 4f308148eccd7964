// SPDX-License-Identifier: GPL-3.0-or-later
#include "cue/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "cue/cue_text.h"
#include "tags/text_encoding.h"
#include "cue/cue_texts.h"
#include "platform/base/line_text.h"
#include "platform/fs/fs.h"
#include "probe/sheet_words.h"
#include "probe/source_probe.h"

namespace qm::cue {

namespace stdfs = std::filesystem;

namespace {
std::string Place(int line) { return line > 0 ? "ligne " + std::to_string(line) + " : " : std::string(); }
}  // namespace

ECueError::ECueError(const std::string& sheet, int line, const std::string& text)
    : Exception(EscapeControls(sheet) + (line > 0 ? ", " : " : ") + Place(line) + text),
      line_(line),
      inSheet_(Place(line) + text) {}

const TCueIndex* TCueTrack::Start() const {
  for (const auto& i : Indexes)
    if (i.Number == 1) return &i;
  return nullptr;
}

namespace {

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Words(std::string_view line) {
  const auto views = sources::SheetWords(line);
  return {views.begin(), views.end()};
}

// Words first..last-1 joined by one space: an unquoted value with spaces.
std::string Join(const std::vector<std::string>& words, size_t first, size_t last) {
  std::string out;
  for (size_t i = first; i < last && i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// mm:ss:ff with ss < 60 and ff < 75, in CD frames.
std::optional<int64_t> ParseTime(const std::string& s) {
  unsigned long long mm = 0, ss = 0, ff = 0;
  int used = 0;
  if (std::sscanf(s.c_str(), "%llu:%llu:%llu%n", &mm, &ss, &ff, &used) != 3 || used != static_cast<int>(s.size()))
    return std::nullopt;
  if (ss >= 60 || ff >= 75 || mm > 10000) return std::nullopt;
  return static_cast<int64_t>((mm * 60 + ss) * 75 + ff);
}

std::optional<int> ParseNumber(const std::string& s, int max) {
  if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int n = std::stoi(s);
  if (n > max) return std::nullopt;
  return n;
}

TCueFileType TypeOf(const std::string& word) {
  const std::string w = Upper(word);
  if (w == "BINARY") return TCueFileType::RawLittle;
  if (w == "MOTOROLA") return TCueFileType::RawBig;
  return TCueFileType::ByContent;
}

// The file a FILE line means, or empty. Sheets made on Windows may carry a
// folder of that machine in front of the name, or another letter case.
std::string FindFile(const std::string& folder, const std::string& name) {
  if (name.empty()) return {};
  const std::string direct = !name.empty() && name[0] == '/' ? name : folder + "/" + name;
  if (FileExists(direct)) return direct;
  const size_t cut = name.find_last_of("\\/");
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  if (base.empty()) return {};
  if (FileExists(folder + "/" + base)) return folder + "/" + base;
  std::error_code ec;
  std::string found;
  const std::string wanted = Upper(base);
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
    const std::string n = entry.path().filename().string();
    if (Upper(n) != wanted || !FileExists(entry.path().string())) continue;
    if (!found.empty()) return {};  // two candidates: none is the one meant
    found = entry.path().string();
  }
  return found;
}

// Some rippers write sheets in UTF-16 with a byte-order mark; nothing else
// in a sheet needs more than UTF-8.
bool IsUtf16(const std::string& bytes) {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// A unit that is no character (a lone surrogate) becomes U+FFFD; a text cut
// inside a character (a sheet's head) loses only that character.
std::string Utf16AsUtf8(const std::string& bytes) {
  TIconv iconv("UTF-8", bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
  std::string out;
  const char* src = bytes.data() + 2;
  size_t left = bytes.size() - 2;
  char block[4096];
  while (left > 0) {
    char* dst = block;
    size_t room = sizeof block;
    const size_t r = iconv.Step(&src, &left, &dst, &room);
    out.append(block, static_cast<size_t>(dst - block));
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno != EILSEQ || left < 2) break;
    out += "\xEF\xBF\xBD";
    src += 2;
    left -= 2;
  }
  return out;
}

// The sheet's text as UTF-8, whatever its rippers wrote it in.
std::string SheetText(const std::string& bytes) { return IsUtf16(bytes) ? Utf16AsUtf8(bytes) : SheetTextAsUtf8(bytes); }

// The extensions of files the readers take, for an image found under
// another name than its sheet's (the image was recompressed). Not the
// outputs' own (.ogg, .mp3), which would be taken for the image.
bool IsReadableExtension(const std::string& ext) {
  static const char* const kExtensions[] = {"WAV", "WAVE", "FLAC", "FLA", "OGA", "AIF", "AIFF", "AIFC", "W64", "RF64", "BW64"};
  const std::string e = Upper(ext);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* k) { return e == k; });
}

// "Disc.wav" -> "DISC"; a name without an extension is its own stem.
std::string UpperStem(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return Upper(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

// The files beside the sheet that could be `name` under another extension.
std::vector<std::string> OtherExtensions(const std::string& folder, const std::string& name) {
  const size_t cut = name.find_last_of("\\/");
  const std::string stem = UpperStem(cut == std::string::npos ? name : name.substr(cut + 1));
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
    const std::string n = entry.path().filename().string();
    const size_t dot = n.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || UpperStem(n) != stem || !IsReadableExtension(n.substr(dot + 1)) ||
        !FileExists(entry.path().string()))
      continue;
    found.push_back(folder + "/" + n);
  }
  std::sort(found.begin(), found.end());
  return found;
}

class TSheetReader {
 public:
  // `image` set: the sheet is that file's own, and its FILE is the file.
  TSheetReader(const std::string& path, const std::string& image = {}) : folder_(fs::FolderOf(path)), image_(image) {
    sheet_.Path = path;
  }

  TCueSheet Read(const std::string& bytes) {
    const std::vector<std::string> lines = Lines(SheetText(bytes));
    sheet_.LineCount = static_cast<int>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      line_ = static_cast<int>(i + 1);
      const std::vector<std::string> words = Words(lines[i]);
      if (!words.empty()) Take(words);
    }
    Finish();
    return std::move(sheet_);
  }

 private:
  [[noreturn]] void Fail(const std::string& text, int line = 0) const {
    throw ECueError(sheet_.Path, line ? line : line_, text);
  }

  // A field's value: the quoted word, or the rest of the line unquoted.
  static std::string Value(const std::vector<std::string>& w, size_t first) { return Join(w, first, w.size()); }

  TCueTrack* Track() { return sheet_.Tracks.empty() ? nullptr : &sheet_.Tracks.back(); }

  void Take(const std::vector<std::string>& w) {
    const std::string command = Upper(w[0]);
    if (command == "FILE") TakeFile(w);
    else if (command == "TRACK") TakeTrack(w);
    else if (command == "INDEX") TakeIndex(w);
    else if (command == "TITLE") (Track() ? Track()->Title : sheet_.Title) = Value(w, 1);
    else if (command == "PERFORMER") (Track() ? Track()->Performer : sheet_.Performer) = Value(w, 1);
    else if (command == "SONGWRITER") (Track() ? Track()->Songwriter : sheet_.Songwriter) = Value(w, 1);
    else if (command == "ISRC" && Track()) Track()->Isrc = Value(w, 1);
    else if (command == "CATALOG") sheet_.Catalog = Value(w, 1);
    else if (command == "REM" && w.size() >= 3) TakeRem(Upper(w[1]), Value(w, 2));
    // FLAGS, PREGAP and POSTGAP (silence the files do not hold), CDTEXTFILE
    // and commands of other tools change nothing in the files' audio.
  }

  void TakeRem(const std::string& field, const std::string& value) {
    if (field == "GENRE") sheet_.Genre = value;
    else if (field == "DATE") sheet_.Date = value;
    else if (field == "DISCID") sheet_.DiscId = value;
    else if (field == "COMMENT") sheet_.Comment = value;
    else if (field == "DISCNUMBER") sheet_.DiscNumber = value;
    else if (field == "TOTALDISCS") sheet_.TotalDiscs = value;
  }

  void TakeFile(const std::vector<std::string>& w) {
    if (w.size() < 2) Fail(texts::kUnreadableLine);
    TCueFile f;
    // FILE "name" TYPE; an unquoted name with spaces leaves its words before the type.
    f.Name = w.size() == 2 ? w[1] : Join(w, 1, w.size() - 1);
    f.Type = w.size() == 2 ? TCueFileType::ByContent : TypeOf(w.back());
    f.Line = line_;
    if (!image_.empty()) {
      // The name is the one the image had when its sheet was written.
      if (!sheet_.Files.empty()) Fail(texts::kEmbeddedSecondFile);
      f.Path = image_;
    } else {
      f.Path = FindFile(folder_, f.Name);
      if (f.Path.empty()) f.Path = FindUnderOtherExtension(f.Name);
    }
    sheet_.Files.push_back(std::move(f));
    const int file = static_cast<int>(sheet_.Files.size()) - 1;
    for (const auto& [track, index] : pending_) Place(sheet_.Tracks[track].Indexes[index], file);
    pending_.clear();
  }

  // A ripper's image recompressed since its sheet was written: the one file
  // of the same name with another extension the readers take.
  std::string FindUnderOtherExtension(const std::string& name) {
    const std::vector<std::string> found = OtherExtensions(folder_, name);
    const std::string shown = "« " + EscapeControls(name) + " »";
    if (found.empty()) Fail(texts::kFileNotFound + shown);
    const auto base = [](const std::string& path) {
      return "« " + EscapeControls(stdfs::path(path).filename().string()) + " »";
    };
    if (found.size() > 1) {
      char text[1024];
      std::snprintf(text, sizeof text, texts::kTwoCandidates, shown.c_str(), base(found[0]).c_str(), base(found[1]).c_str());
      Fail(text);
    }
    char note[1024];
    std::snprintf(note, sizeof note, texts::kFoundUnderOtherName, line_, shown.c_str(), base(found[0]).c_str());
    sheet_.Notes.push_back(note);
    return found[0];
  }

  void TakeTrack(const std::vector<std::string>& w) {
    if (w.size() < 2) Fail(texts::kUnreadableLine);
    const auto number = ParseNumber(w[1], 99);
    if (!number) Fail(texts::kUnreadableLine);
    // Two tracks of one number would write one output over the other.
    for (const auto& earlier : sheet_.Tracks)
      if (earlier.Number == *number) Fail(texts::kRepeatedTrack);
    TCueTrack t;
    t.Number = *number;
    t.Mode = w.size() >= 3 ? Upper(w[2]) : "AUDIO";
    t.Audio = t.Mode == "AUDIO";
    t.Line = line_;
    sheet_.Tracks.push_back(std::move(t));
  }

  void TakeIndex(const std::vector<std::string>& w) {
    if (w.size() < 3) Fail(texts::kUnreadableLine);
    const auto number = ParseNumber(w[1], 99);
    const auto frames = ParseTime(w[2]);
    if (!number || !frames) Fail(texts::kUnreadableLine);
    if (!Track()) Fail(texts::kIndexOutsideTrack);
    Track()->Indexes.push_back({.Number = *number, .File = -1, .CdFrames = *frames, .Line = line_});
    if (sheet_.Files.empty()) {
      pending_.emplace_back(sheet_.Tracks.size() - 1, Track()->Indexes.size() - 1);
      return;
    }
    Place(Track()->Indexes.back(), static_cast<int>(sheet_.Files.size()) - 1);
  }

  // Gives an index its file; within one file times only go forward.
  void Place(TCueIndex& index, int file) {
    index.File = file;
    auto [last, fresh] = lastInFile_.try_emplace(file, index.CdFrames);
    if (!fresh && index.CdFrames < last->second) Fail(texts::kIndexBackwards, index.Line);
    last->second = index.CdFrames;
  }

  void Finish() {
    if (!pending_.empty()) {
      const auto& [track, index] = pending_.front();
      Fail(texts::kIndexWithoutFile, sheet_.Tracks[track].Indexes[index].Line);
    }
    bool anyAudio = false;
    for (const auto& t : sheet_.Tracks) {
      if (!t.Audio) continue;
      anyAudio = true;
      if (!t.Start()) Fail(texts::kTrackWithoutStart, t.Line);
    }
    if (!anyAudio) Fail(texts::kNoAudioTrack, sheet_.Tracks.empty() ? sheet_.LineCount : sheet_.Tracks.front().Line);
  }

  TCueSheet sheet_;
  std::string folder_;
  std::string image_;
  int line_ = 0;
  std::vector<std::pair<size_t, size_t>> pending_;  // (track, index) waiting for a FILE
  std::map<int, int64_t> lastInFile_;
};

}  // namespace

bool LooksLikeCueSheet(const std::string& path) {
  return FileExists(path) && sources::ProbeSource(path).Format == sources::TSourceFormat::CueSheet;
}

TCueSheet ParseCueSheet(const std::string& path, const std::string& bytes) { return TSheetReader(path).Read(bytes); }

TCueSheet ParseEmbeddedCueSheet(const std::string& image, const std::string& text) {
  return TSheetReader(image, image).Read(text);
}

TCueSheet ReadCueSheet(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ECueError(path, 0, texts::kUnreadableSheet);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseCueSheet(path, bytes);
}

}  // namespace qm::cue
