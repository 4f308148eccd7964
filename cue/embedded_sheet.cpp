// SPDX-License-Identifier: GPL-3.0-or-later
#include "cue/embedded_sheet.h"

#include <FLAC/metadata.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "codecs/flac.h"
#include "cue/cue_texts.h"

namespace qm::cue {

namespace {

bool IsCueSheetComment(const FLAC__StreamMetadata_VorbisComment_Entry& e) {
  static constexpr char kName[] = "CUESHEET=";
  return e.entry && e.length >= sizeof kName - 1 && strncasecmp(reinterpret_cast<const char*>(e.entry), kName, sizeof kName - 1) == 0;
}

// The value of the first CUESHEET comment (the name in any case) into
// `found`; a second one that says otherwise is noted, not followed.
void TakeCommentSheets(const FLAC__StreamMetadata_VorbisComment& vc, TEmbeddedSheet& found) {
  constexpr size_t kLength = sizeof "CUESHEET=" - 1;
  for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
    const auto& e = vc.comments[i];
    if (!IsCueSheetComment(e)) continue;
    std::string text(reinterpret_cast<const char*>(e.entry) + kLength, e.length - kLength);
    if (found.Comment.empty()) found.Comment = std::move(text);
    else if (text != found.Comment) found.SecondComment = true;
  }
}

// The lead-out's number in a CD's block and in any other's.
constexpr unsigned kLeadOutCd = 170, kLeadOutOther = 255;

// The tracks of a CUESHEET block; the lead-out (the last track, which only
// marks the end) is left out, as is everything the image's audio says better.
// The image's end is where the last track ends whatever the lead-out says, so
// a block without one or with one before its last track loses nothing: the
// user is told once, in the sheet's notes.
TCueSheet BlockSheet(const std::string& path, const FLAC__StreamMetadata_CueSheet& block) {
  TCueSheet sheet;
  sheet.Path = path;
  sheet.Catalog = std::string(block.media_catalog_number, strnlen(block.media_catalog_number, sizeof block.media_catalog_number));
  TCueFile file;
  file.Name = std::filesystem::path(path).filename().string();
  file.Path = path;
  sheet.Files.push_back(file);
  uint32_t tracks = block.num_tracks;
  if (tracks > 0) {
    const FLAC__StreamMetadata_CueSheet_Track& last = block.tracks[tracks - 1];
    if (last.number == kLeadOutCd || last.number == kLeadOutOther) {
      --tracks;
      if (tracks > 0 && last.offset < block.tracks[tracks - 1].offset) {
        char note[256];
        std::snprintf(note, sizeof note, texts::kLeadOutBeforeLastTrack, block.tracks[tracks - 1].number);
        sheet.Notes.push_back(note);
      }
    } else {
      sheet.Notes.push_back(texts::kNoLeadOut);
    }
  }
  for (uint32_t k = 0; k < tracks; ++k) {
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
    if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
      TakeCommentSheets(block->data.vorbis_comment, found);
    else if (block->type == FLAC__METADATA_TYPE_CUESHEET && !found.Block)
      found.Block = BlockSheet(path, block->data.cue_sheet);
  } while (api.FLAC__metadata_iterator_next(it.get()));
  return found;
}

}  // namespace qm::cue
