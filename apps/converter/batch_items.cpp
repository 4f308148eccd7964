// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/batch_items.h"

#include <cstdio>
#include <optional>

#include "apps/converter/conversion_options.h"
#include "platform/fs/fs.h"
#include "readers/reader_factory.h"
#include "tags/file_tags.h"

namespace qm {

namespace {

bool IsFlac(sources::TSourceFormat f) {
  return f == sources::TSourceFormat::Flac || f == sources::TSourceFormat::OggFlac;
}

// One item per track; the sheet's notes are said with its first.
void AddTracks(std::vector<TBatchItem>& items, const std::string& input, cue::TCueAlbum album) {
  for (auto& t : album.Tracks) {
    char label[32];
    std::snprintf(label, sizeof label, " (piste %02d)", t.Number);
    const int64_t weight = t.Frames * 4;  // the share of the disc is what matters
    items.push_back({input, input + label, std::make_shared<const cue::TCueAlbumTrack>(std::move(t)), {}, {}, weight, {}});
  }
  if (album.Tracks.empty()) return;
  TBatchItem& first = items[items.size() - album.Tracks.size()];
  first.Notes = album.Notes;
  first.SheetTracks = album.Tracks.size();
}

}  // namespace

std::vector<TBatchItem> BatchItems(const std::vector<std::string>& inputs, const std::string& extension,
                                   const std::string& outputDir, bool whole) {
  cue::TCueAlbumOptions options;
  options.Extension = extension;
  options.OutputDir = outputDir;
  // Images are read by content, FLAC included, and their own tags fill
  // what the sheet leaves empty.
  options.OpenReader = [](const std::string& path) { return CreateSourceReader(path); };
  options.ReadFileTags = [](const std::string& path) { return ReadFileTags(path); };
  std::vector<TBatchItem> items;
  for (const std::string& input : inputs) {
    try {
      // One look at the file's head tells a sheet and a FLAC image; standard
      // input is neither (its bytes are for its reader).
      const sources::TSourceFormat format = input != kStandardStream && FileExists(input)
                                                ? sources::ProbeSource(input).Format
                                                : sources::TSourceFormat::Unknown;
      if (format == sources::TSourceFormat::CueSheet) {
        AddTracks(items, input, cue::LoadCueAlbum(input, options));
        continue;
      }
      // A FLAC image with its sheet inside gives its tracks, unless the
      // user asked for the whole file.
      if (!whole && IsFlac(format)) {
        if (std::optional<cue::TCueAlbum> album = cue::LoadEmbeddedAlbum(input, options)) {
          AddTracks(items, input, std::move(*album));
          continue;
        }
      }
      items.push_back({input, input, nullptr, {}, {}, 0, {}});
    } catch (const cue::ECueError& e) {
      items.push_back({input, input, nullptr, e.InSheet(), {}, 0, {}});
    }
  }
  return items;
}

}  // namespace qm
