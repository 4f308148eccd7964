// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A cue sheet turned into the work of a batch: one item per track, each with
// its tags and the stretches of files it is made of. All checks that need
// the audio (files readable, indexes inside their files, one format per
// track) happen here, before anything is written, so a bad sheet writes
// nothing. Where a track's output goes is the batch plan's to decide; the
// album says which lines of the sheet a refusal of an output would name.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cue/cue_sheet.h"
#include "cue/track_input.h"
#include "pipeline/audio_tags.h"

namespace qm::cue {

// Makes the reader for a file whose content decides its format; the reader
// is named but not opened.
using TReaderFactory = std::function<std::unique_ptr<TAudioFileIn>(const std::string& path)>;
// The tags a file carries itself (a FLAC's comments); empty when none.
using TFileTagReader = std::function<TAudioTags(const std::string& path)>;

struct TCueAlbumOptions {
  TReaderFactory OpenReader;       // empty: the reader the probe picks
  TFileTagReader ReadFileTags;     // empty: the sheet's tags only
};

// A stretch [Start, End) of sample frames of one file.
struct TCueSource {
  std::string Path;
  TCueFileType Type = TCueFileType::ByContent;
  int64_t Start = 0;
  int64_t End = 0;
};

// The disc as one recording: every audio file of the sheet, whole, in
// order. A track converted to another rate reads its neighbours' audio
// from it, so that the tracks join as the disc converted at once would.
struct TCueDisc {
  std::vector<TCueSource> Files;
  int64_t Frames = 0;
  // The stretches of files that hold the disc's frames [from, to).
  std::vector<TCueSource> Stretch(int64_t from, int64_t to) const;
};

struct TCueAlbumTrack {
  int Number = 0;  // 0 for the hidden track
  int Line = 1;    // the sheet's TRACK line (1 for a hidden track before any)
  TAudioTags Tags;
  std::vector<TCueSource> Sources;
  int64_t Frames = 0;
  std::shared_ptr<const TCueDisc> Disc;  // shared by the album's tracks; null outside a sheet
  int64_t Offset = 0;                    // the track's first frame on the disc
};

// A file the sheet reads, and the FILE line that names it.
struct TCueFileRef {
  std::string Path;
  int Line = 0;
};

struct TCueAlbum {
  std::string Sheet;  // the sheet's path, or the image's that carries it
  std::vector<TCueFileRef> Files;
  std::vector<TCueAlbumTrack> Tracks;
  // One line for each thing passed over (data tracks), for the user.
  std::vector<std::string> Notes;
};

// Reads the sheet and plans its tracks. Raises ECueError naming the sheet
// and the line.
TCueAlbum LoadCueAlbum(const std::string& sheetPath, const TCueAlbumOptions& options = {});

// The tracks of a FLAC image that carries its own sheet: the CUESHEET
// comment (the whole sheet) when there is one, else the CUESHEET block with
// the image's own tags for the disc. Nothing
// for an image without a sheet or whose block holds one track: it converts
// as one file. Raises ECueError naming the image (and the comment's line).
std::optional<TCueAlbum> LoadEmbeddedAlbum(const std::string& imagePath, const TCueAlbumOptions& options = {});

// The input that delivers one planned track.
std::unique_ptr<TCueTrackIn> MakeTrackInput(const TCueAlbumTrack& track, const TReaderFactory& openReader = {});
// Readers for `sources`, for the context of a track (TCueTrackIn::SetContext).
std::vector<TCueTrackIn::TPart> MakeTrackParts(const std::vector<TCueSource>& sources,
                                                const TReaderFactory& openReader = {});

// "NN - TITLE.EXT", or "NN.EXT" without a title; '/' and control characters
// in the title become '_', and a title too long for a file name is cut.
std::string TrackFileName(int number, const std::string& title, const std::string& extension);

}  // namespace qm::cue
