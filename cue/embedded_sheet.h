// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A disc image that carries its own sheet: a FLAC file (native or in Ogg)
// with a CUESHEET Vorbis comment holding the whole sheet text, as rippers
// that embed it write it, or a CUESHEET metadata block holding the tracks
// and their indexes in sample frames. Read with libFLAC's metadata
// interface, loaded at run time like the other codec libraries.

#include <optional>
#include <string>

#include "cue/cue_sheet.h"

namespace qm::cue {

struct TEmbeddedSheet {
  // The CUESHEET comment's text, or empty.
  std::string Comment;
  // A further CUESHEET comment that differs from the first (not followed).
  bool SecondComment = false;
  // The CUESHEET block as a sheet whose one file is the image; its indexes
  // are in sample frames (TCueIndex::Samples) and carry no line.
  std::optional<TCueSheet> Block;
  bool Empty() const { return Comment.empty() && !Block; }
};

// What the FLAC file at `path` carries; empty for a file that is no FLAC,
// carries no sheet, or cannot be read (the reader says why when it opens
// it), and when libFLAC cannot be loaded.
TEmbeddedSheet ReadEmbeddedSheet(const std::string& path);

}  // namespace qm::cue
