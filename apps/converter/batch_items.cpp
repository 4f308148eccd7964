#include "apps/converter/batch_items.h"

#include <cstdio>

#include "sources/audio_source.h"
#include "tags/file_tags.h"

namespace qm {

std::vector<TBatchItem> BatchItems(const std::vector<std::string>& inputs, const std::string& extension,
                                   const std::string& outputDir) {
  std::vector<TBatchItem> items;
  for (const std::string& input : inputs) {
    if (!cue::LooksLikeCueSheet(input)) {
      items.push_back({input, input, nullptr, {}, {}, 0});
      continue;
    }
    cue::TCueAlbumOptions options;
    options.Extension = extension;
    options.OutputDir = outputDir;
    // Images are read by content, FLAC included, and their own tags fill
    // what the sheet leaves empty.
    options.OpenReader = [](const std::string& path) { return CreateSourceReader(path); };
    options.ReadFileTags = ReadFileTags;
    try {
      cue::TCueAlbum album = cue::LoadCueAlbum(input, options);
      for (auto& t : album.Tracks) {
        char label[32];
        std::snprintf(label, sizeof label, " (piste %02d)", t.Number);
        const int64_t weight = t.Frames * 4;  // the share of the disc is what matters
        items.push_back({input, input + label, std::make_shared<const cue::TCueAlbumTrack>(std::move(t)), {}, {}, weight});
      }
      if (!album.Tracks.empty()) {
        TBatchItem& first = items[items.size() - album.Tracks.size()];
        first.Notes = album.Notes;
        first.SheetTracks = album.Tracks.size();
      }
    } catch (const cue::ECueError& e) {
      items.push_back({input, input, nullptr, e.InSheet(), {}, 0});
    }
  }
  return items;
}

}  // namespace qm
