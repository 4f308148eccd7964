// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/batch_plan.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "album/name_pattern.h"
#include "apps/converter/command_line.h"
#include "apps/converter/converter_texts.h"
#include "cue/cue_texts.h"
#include "platform/base/line_text.h"
#include "platform/fs/fs.h"
#include "readers/reader_factory.h"
#include "tags/file_tags.h"

namespace qm {

using namespace form_messages;

namespace {

// Where a path lands, so that "x.wav" and "./x.WAV" are seen to name one
// file: the folders resolved as far as they exist.
std::string PlaceOf(const std::string& path) {
  std::error_code ec;
  auto place = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : place.string();
}

// An existing file's identity: a hard link or a symbolic link shares no
// path with its file, only this.
struct TFileId {
  dev_t Device;
  ino_t Inode;
  auto operator<=>(const TFileId&) const = default;
};

std::optional<TFileId> IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TFileId{st.st_dev, st.st_ino};
}

std::string LastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

std::string InSheet(const std::string& sheet, int line, const char* text, const std::string& output) {
  return cue::ECueError(sheet, line, Say(text, EscapeControls(output).c_str())).InSheet();
}

class TPlanner {
 public:
  TPlanner(const TConversionOptions& options, const std::string& extension) : options_(options), extension_(extension) {
    // Images are read by content, FLAC included, and their own tags fill
    // what the sheet leaves empty.
    albumOptions_.OpenReader = [](const std::string& path) { return CreateSourceReader(path); };
    albumOptions_.ReadFileTags = [](const std::string& path) { return ReadFileTags(path); };
  }

  void Add(const TPlanInput& input);
  void NameByPattern();
  void RefuseOutputsOverInputs();
  void RefuseSharedOutputs();
  TBatchPlan Take() { return TBatchPlan(std::move(items_)); }

 private:
  // The sheet whose tracks start at an item: what its refusals name.
  struct TSheetOf {
    std::string Sheet;
    std::vector<cue::TCueFileRef> Files;
  };

  void Push(TBatchItem item, const std::string& outputDir) {
    items_.push_back(std::move(item));
    dirs_.push_back(outputDir);
  }
  // The folder outputs go to for an input whose own is `dir`; empty: beside it.
  std::string FolderFor(const std::string& dir) const { return !dir.empty() ? dir : options_.OutputDir; }
  void AddTracks(const TPlanInput& input, cue::TCueAlbum album);
  // An option naming one output, given for a sheet: the command is refused.
  void CheckSheetOptions(const std::string& sheet) const {
    if (std::string error = SheetOptionError(options_, sheet); !error.empty()) throw EUsageError(error);
  }
  // Refuses the item or the sheet starting at `first`.
  void Refuse(size_t first, std::string message) { items_[first].Refusal = std::move(message); }
  size_t SheetEnd(size_t i) const { return i + std::max<size_t>(1, items_[i].SheetTracks); }
  // An output claims its name when it will be written to a file.
  static bool ClaimsName(const TBatchItem& item) {
    return item.Refusal.empty() && !item.Unreadable() && !item.Output.empty() && item.Output != kStandardStream;
  }

  const TConversionOptions& options_;
  const std::string extension_;
  cue::TCueAlbumOptions albumOptions_;
  std::vector<TBatchItem> items_;
  std::vector<std::string> dirs_;       // per item: its input's own output folder, or ""
  std::map<size_t, TSheetOf> sheets_;   // by the item of the sheet's first track
  std::vector<std::string> reads_;      // every file the command reads
};

void TPlanner::Add(const TPlanInput& input) {
  const std::string& path = input.Path;
  TBatchItem item;
  item.Input = item.Label = path;
  if (path == kStandardStream) {
    item.Output = options_.Output.empty() ? kStandardStream : options_.Output;
    return Push(std::move(item), input.OutputDir);
  }
  if (!FileExists(path)) {
    item.Refusal = kFileNotFound;
    return Push(std::move(item), input.OutputDir);
  }
  reads_.push_back(path);
  // One look at the file's head tells a sheet and a FLAC image.
  const sources::TSourceProbe probe = sources::ProbeSource(path);
  try {
    if (probe.Format == sources::TSourceFormat::CueSheet) {
      CheckSheetOptions(path);
      return AddTracks(input, cue::LoadCueAlbum(path, albumOptions_));
    }
    // A FLAC image with its sheet inside gives its tracks, unless the user
    // asked for the whole file; one whose sheet cannot be read is refused
    // as a sheet.
    if (!options_.Whole && probe.IsFlac()) {
      std::optional<cue::TCueAlbum> album;
      try {
        album = cue::LoadEmbeddedAlbum(path, albumOptions_);
      } catch (const cue::ECueError&) {
        CheckSheetOptions(path);
        throw;
      }
      if (album) {
        CheckSheetOptions(path);
        return AddTracks(input, std::move(*album));
      }
    }
  } catch (const cue::ECueError& e) {
    item.Refusal = e.InSheet();
    item.Weight = FileBytes(path);
    return Push(std::move(item), input.OutputDir);
  }
  item.Probe = probe;
  item.Probed = true;
  item.Weight = FileBytes(path);
  const std::string usual = OutputName(path, extension_);
  const std::string dir = FolderFor(input.OutputDir);
  item.Output = !options_.Output.empty() ? options_.Output : !dir.empty() ? InFolder(dir, LastComponent(usual)) : usual;
  Push(std::move(item), input.OutputDir);
}

// One item per track; the sheet's notes are said with its first. The
// tracks go beside the sheet, named as the sheet's path is (a bare name
// stays bare), or into the output folder.
void TPlanner::AddTracks(const TPlanInput& input, cue::TCueAlbum album) {
  const std::string& path = input.Path;
  const std::string dir = FolderFor(input.OutputDir);
  const std::string folder = !dir.empty()                           ? InFolder(dir, "")
                             : path.find('/') == std::string::npos ? std::string()
                                                                    : fs::FolderOf(path) + "/";
  const size_t first = items_.size();
  for (auto& t : album.Tracks) {
    char label[32];
    std::snprintf(label, sizeof label, " (piste %02d)", t.Number);
    TBatchItem item;
    item.Input = path;
    item.Label = path + label;
    item.Weight = t.Frames * 4;  // the share of the disc is what matters
    item.Output = folder + cue::TrackFileName(t.Number, t.Tags.Get("TITLE"), extension_);
    item.Track = std::make_shared<const cue::TCueAlbumTrack>(std::move(t));
    Push(std::move(item), input.OutputDir);
  }
  if (items_.size() == first) return;
  items_[first].Notes = album.Notes;
  items_[first].SheetTracks = items_.size() - first;
  for (const auto& f : album.Files) reads_.push_back(f.Path);
  sheets_[first] = {album.Sheet, std::move(album.Files)};
}

// Every output named by the user's pattern: a name that comes out empty,
// or one that two outputs would share, refuses the whole command.
void TPlanner::NameByPattern() {
  const std::string& p = options_.NamePattern;
  const bool ogg = extension_ == ".OGG";
  const TNamePattern pattern{p, extension_, ogg ? std::vector<std::string>{".ogg", ".oga"} : std::vector<std::string>{".mp3"}};
  std::map<std::string, size_t> taken;
  for (size_t i = 0; i < items_.size(); ++i) {
    TBatchItem& item = items_[i];
    if (!item.Refusal.empty() || item.Input == kStandardStream || item.Unreadable()) continue;
    TAudioTags tags = options_.Tags;
    if (item.Track) {
      tags.FillFrom(item.Track->Tags);
    } else {
      item.FileTags = ReadFileTags(item.Input, item.Probe);
      tags.FillFrom(*item.FileTags);
    }
    std::string name = ExpandNamePattern(pattern, tags);
    if (name.empty()) throw Exception(Say(option_messages::kPatternNameEmpty, p.c_str(), item.Label.c_str()));
    if (name[0] != '/') {
      const std::string dir = FolderFor(dirs_[i]);
      const std::string base = !dir.empty() ? dir : fs::FolderOf(item.Input);
      if (!base.empty() && base != ".") name = base + "/" + name;
    }
    if (auto [at, fresh] = taken.emplace(PlaceOf(name), i); !fresh)
      throw Exception(Say(option_messages::kPatternNameTwice, p.c_str(), name.c_str(), items_[at->second].Label.c_str(),
                          item.Label.c_str()));
    item.Output = name;
  }
}

// No output may replace a file the command reads: its own source, its
// sheet, a file of its sheet, or any other input. A sheet with such a
// track is refused whole, naming the line, before anything is written.
void TPlanner::RefuseOutputsOverInputs() {
  std::map<std::string, size_t> readPlaces;
  std::map<TFileId, size_t> readIds;
  std::vector<std::string> places;
  for (size_t k = 0; k < reads_.size(); ++k) {
    places.push_back(PlaceOf(reads_[k]));
    readPlaces.emplace(places.back(), k);
    if (auto id = IdOf(reads_[k])) readIds.emplace(*id, k);
  }
  // The read file `output` would replace, or null.
  const auto replaced = [&](const std::string& output) -> const std::string* {
    if (auto at = readPlaces.find(PlaceOf(output)); at != readPlaces.end()) return &reads_[at->second];
    if (auto id = IdOf(output))
      if (auto at = readIds.find(*id); at != readIds.end()) return &reads_[at->second];
    return nullptr;
  };
  const auto same = [&](const std::string& a, const std::string& b) {
    return PlaceOf(a) == PlaceOf(b) || fs::SameFile(a, b);
  };
  for (size_t i = 0; i < items_.size(); i = SheetEnd(i)) {
    for (size_t k = i; k < SheetEnd(i) && items_[i].Refusal.empty(); ++k) {
      const TBatchItem& item = items_[k];
      if (!ClaimsName(item)) continue;
      const std::string* read = replaced(item.Output);
      if (!read) continue;
      if (!item.Track) {
        Refuse(i, same(*read, item.Input) ? kOutputIsSource : Say(kOutputIsInput, item.Output.c_str()));
        continue;
      }
      const TSheetOf& sheet = sheets_.at(i);
      std::string refusal = Say(kOutputIsInput, item.Output.c_str());
      if (same(*read, sheet.Sheet)) refusal = InSheet(sheet.Sheet, item.Track->Line, cue::texts::kOutputIsSheet, item.Output);
      for (const auto& f : sheet.Files)
        if (same(*read, f.Path)) refusal = InSheet(sheet.Sheet, f.Line, cue::texts::kOutputIsSheetFile, item.Output);
      Refuse(i, std::move(refusal));
    }
  }
}

// Two tracks of one sheet writing one file refuse the sheet; across the
// batch, the first item to name an output writes it and a later one is
// refused (a sheet whole, before anything of it).
void TPlanner::RefuseSharedOutputs() {
  std::map<std::string, size_t> writers;  // output place -> first item writing it
  for (size_t i = 0; i < items_.size(); i = SheetEnd(i)) {
    std::vector<std::string> outputs;
    std::set<std::string> own;
    for (size_t k = i; k < SheetEnd(i) && items_[i].Refusal.empty(); ++k) {
      const TBatchItem& item = items_[k];
      if (!ClaimsName(item)) continue;
      const std::string place = PlaceOf(item.Output);
      if (item.Track && !own.insert(place).second) {
        Refuse(i, InSheet(sheets_.at(i).Sheet, item.Track->Line, cue::texts::kOutputShared, item.Output));
        break;
      }
      if (auto at = writers.find(place); at != writers.end()) {
        Refuse(i, Say(kSameOutput, item.Output.c_str(), items_[at->second].Label.c_str()));
        break;
      }
      outputs.push_back(place);
    }
    if (items_[i].Refusal.empty())
      for (const std::string& place : outputs) writers.emplace(place, i);
  }
}

}  // namespace

std::string OutputName(const std::string& inputPath, const std::string& extension) {
  size_t slash = inputPath.find_last_of('/');
  size_t dot = inputPath.find_last_of('.');
  bool dotInLastComponent = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (dotInLastComponent ? inputPath.substr(0, dot) : inputPath) + extension;
}

TBatchPlan PlanBatch(const TConversionOptions& options, const std::string& extension,
                     const std::vector<TPlanInput>& inputs) {
  TPlanner planner(options, extension);
  // No argument is one input that names no file.
  if (inputs.empty()) planner.Add({""});
  for (const TPlanInput& input : inputs) planner.Add(input);
  if (!options.NamePattern.empty()) planner.NameByPattern();
  planner.RefuseOutputsOverInputs();
  planner.RefuseSharedOutputs();
  return planner.Take();
}

TBatchPlan PlanBatch(const TConversionOptions& options, const std::string& extension,
                     const std::vector<std::string>& inputs) {
  std::vector<TPlanInput> planned;
  for (const std::string& input : inputs) planned.push_back({input});
  return PlanBatch(options, extension, planned);
}

}  // namespace qm
