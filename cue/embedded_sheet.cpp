// SPDX-License-Identifier: GPL-3.0-or-later
#include "cue/embedded_sheet.h"

#include <FLAC/metadata.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "codecs/flac.h"

namespace qm::cue {

namespace {

// The value of the first CUESHEET comment (the name in any case), or empty.
std::string CommentSheet(const FLAC__StreamMetadata_VorbisComment& vc) {
  static constexpr char kName[] = "CUESHEET=";
  constexpr size_t kLength = sizeof kName - 1;
  for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
    const auto& e = vc.comments[i];
    if (e.length < kLength || !e.entry) continue;
    const auto* text = reinterpret_cast<const char*>(e.entry);
    if (strncasecmp(text, kName, kLength) == 0) return std::string(text + kLength, e.length - kLength);
  }
  return {};
}

// The tracks of a CUESHEET block; the lead-out (the last track, which only
// marks the end) is left out, as is everything the image's audio says better.
TCueSheet BlockSheet(const std::string& path, const FLAC__StreamMetadata_CueSheet& block) {
  TCueSheet sheet;
  sheet.Path = path;
  sheet.Catalog = std::string(block.media_catalog_number, strnlen(block.media_catalog_number, sizeof block.media_catalog_number));
  TCueFile file;
  file.Name = std::filesystem::path(path).filename().string();
  file.Path = path;
  sheet.Files.push_back(file);
  for (uint32_t k = 0; k + 1 < block.num_tracks; ++k) {
    const FLAC__StreamMetadata_CueSheet_Track& t = block.tracks[k];
    TCueTrack track;
    track.Number = t.number;
    track.Audio = t.type == 0;
    track.Mode = track.Audio ? "AUDIO" : "DATA";
    track.Isrc = std::string(t.isrc, strnlen(t.isrc, sizeof t.isrc));
    for (unsigned i = 0; i < t.num_indices; ++i) {
      TCueIndex index;
      index.Number = t.indices[i].number;
      index.Samples = static_cast<int64_t>(t.offset + t.indices[i].offset);
      track.Indexes.push_back(index);
    }
    sheet.Tracks.push_back(std::move(track));
  }
  return sheet;
}

}  // namespace

TEmbeddedSheet ReadEmbeddedSheet(const std::string& path) {
  TEmbeddedSheet found;
  // The shared binding's load, held for this look only; without libFLAC no
  // sheet is seen, and the reader says what is missing when it opens.
  try {
    flac::Library().Acquire();
  } catch (const std::exception&) {
    return found;
  }
  struct TRelease {
    ~TRelease() { flac::Library().Release(); }
  } release;
  const flac::TEntryPoints& api = flac::Api();
  const std::unique_ptr<FLAC__Metadata_Chain, decltype(api.FLAC__metadata_chain_delete)> chain(
      api.FLAC__metadata_chain_new(), api.FLAC__metadata_chain_delete);
  if (!chain) return found;
  // Native FLAC first; an Ogg FLAC is read by the Ogg flavour of the call.
  if (!api.FLAC__metadata_chain_read(chain.get(), path.c_str()) && !api.FLAC__metadata_chain_read_ogg(chain.get(), path.c_str()))
    return found;
  const std::unique_ptr<FLAC__Metadata_Iterator, decltype(api.FLAC__metadata_iterator_delete)> it(
      api.FLAC__metadata_iterator_new(), api.FLAC__metadata_iterator_delete);
  if (!it) return found;
  api.FLAC__metadata_iterator_init(it.get(), chain.get());
  do {
    const FLAC__StreamMetadata* block = api.FLAC__metadata_iterator_get_block(it.get());
    if (!block) continue;
    if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && found.Comment.empty())
      found.Comment = CommentSheet(block->data.vorbis_comment);
    else if (block->type == FLAC__METADATA_TYPE_CUESHEET && !found.Block)
      found.Block = BlockSheet(path, block->data.cue_sheet);
  } while (api.FLAC__metadata_iterator_next(it.get()));
  return found;
}

}  // namespace qm::cue
