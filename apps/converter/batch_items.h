// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The items of a converter's batch. A plain argument is one item; a cue
// sheet (known by its content), or a FLAC image with its sheet inside, is
// one item per track, or a single refused item when the sheet cannot be
// converted, so nothing of it is written.

#include <memory>
#include <string>
#include <vector>

#include "cue/cue_album.h"

namespace qm {

struct TBatchItem {
  std::string Input;  // the argument as given
  std::string Label;  // what messages and summary lines name
  std::shared_ptr<const cue::TCueAlbumTrack> Track;  // null for a plain file
  std::string Refusal;                                // set: refused with this text
  std::vector<std::string> Notes;                     // said once when the item comes up
  int64_t Weight = 0;                                 // a track's bytes of audio; 0 for a file
  std::string Output;  // set: the output's name, from the user's pattern (-n)
  // On a sheet's first track: how many tracks the sheet gives, this one
  // included, so the whole sheet is checked before any of it is written.
  size_t SheetTracks = 0;
};

// `extension` is the outputs' (".OGG"); a sheet's tracks go to `outputDir`
// when it is given, else beside the sheet. A FLAC image that carries its
// own sheet is one item per track too, unless `whole` asks for one file.
std::vector<TBatchItem> BatchItems(const std::vector<std::string>& inputs, const std::string& extension,
                                   const std::string& outputDir = {}, bool whole = false);

}  // namespace qm
