// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TAlbumCommit: the outputs of one album wait, finished under no name, until
// the last of them has ended; then each gets its gain tags and takes its
// name. An album's gain is known only once every track was measured, and
// players expect every track of it to carry the same one.
//
// A file that ends alone (the track gain of a plain file) is an album of one
// without album tags. When an output of the album failed or was stopped, the
// others still take their names, with their track tags only: the album's
// loudness is unknown, and nothing they hold is lost for it.
// Used on the caller's thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/loudness_meter.h"
#include "album/replay_gain_tags.h"
#include "platform/streams/streams.h"

namespace qm {

// One output's finished file and what was measured of it.
struct TMeasuredFile {
  std::unique_ptr<TPendingFileStream> File;  // finished, not yet named
  std::unique_ptr<TLoudnessMeter> Meter;
  TFinishedKind Kind = TFinishedKind::OggVorbis;
};

class TAlbumCommit {
 public:
  // An album of `expected` outputs; `albumTags`: the album's gain and peak
  // go into each besides its own.
  TAlbumCommit(int expected, bool albumTags) : expected_(expected), albumTags_(albumTags) {}

  // One output of the album ended. `measured`: its finished file, or empty
  // when it left none to name (a failure, or a stop that kept the previous
  // file). `complete`: it converted its whole input.
  // When this was the last output awaited, tags and names every file held;
  // returns one line per file that could not take its name ("NAME: reason"),
  // that file being dropped and what had its name kept.
  std::vector<std::string> Ended(std::optional<TMeasuredFile> measured, bool complete);

  bool Done() const { return ended_ >= expected_; }
  // Names what is held now, with track tags only, when outputs that were
  // awaited will never end (a stop, a refused sheet); nothing once Done.
  std::vector<std::string> Flush();

 private:
  std::vector<std::string> CommitAll();

  int expected_;
  bool albumTags_;
  int ended_ = 0;
  bool allComplete_ = true;
  std::vector<TMeasuredFile> held_;
};

}  // namespace qm
