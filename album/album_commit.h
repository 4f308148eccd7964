// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TAlbumCommit: the outputs of one album wait, finished and parked under no
// name (no descriptor held: an album may have thousands of files), until
// the last of them has ended; then each gets its gain tags and takes its
// name. An album's gain is known only once every track was measured, and
// players expect every track of it to carry the same one.
//
// A file that ends alone (the track gain of a plain file) is an album of one
// without album tags. An album that a stop or a failure left incomplete
// replaces nothing: a finished file whose name is taken is dropped and the
// previous file stays; one whose name is free takes it with its track tags
// only (its album's loudness is unknown). Each such file is named on one
// line, so the user knows which files are of this run.
// Used on the caller's thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/loudness_meter.h"
#include "album/replay_gain_tags.h"
#include "platform/streams/streams.h"

namespace qm {

// What an incomplete album did with a finished file: printf-style, the file.
inline constexpr const char* kAlbumIncompleteKept =
    "Album incomplet : %s n'est pas remplacé, le fichier précédent est conservé.";
inline constexpr const char* kAlbumIncompleteNew = "Album incomplet : %s est écrit avec le seul gain de sa piste.";

// One output's finished file and what was measured of it.
struct TMeasuredFile {
  std::unique_ptr<TPendingFileStream> File;  // finished, not yet named (parked or open)
  std::unique_ptr<TLoudnessMeter> Meter;
  TFinishedKind Kind = TFinishedKind::OggVorbis;
};

// A line for the user about one file of the album.
struct TAlbumLine {
  std::string Text;
  bool Failure = false;  // the file could not take its name ("NAME: reason")
};

class TAlbumCommit {
 public:
  // An album of `expected` outputs; `albumTags`: the album's gain and peak
  // go into each besides its own.
  TAlbumCommit(int expected, bool albumTags) : expected_(expected), albumTags_(albumTags) {}

  // One output of the album ended. `measured`: its finished file, or empty
  // when it left none to name (a failure, or a stop that kept the previous
  // file). `complete`: it converted its whole input.
  // When this was the last output awaited, tags and names the files held
  // as said above; returns the lines about them (a file that could not
  // take its name is dropped, and what had its name kept).
  std::vector<TAlbumLine> Ended(std::optional<TMeasuredFile> measured, bool complete);

  bool Done() const { return ended_ >= expected_; }
  // Ends an album whose awaited outputs will never end (a stop, a refused
  // sheet): it is incomplete. Nothing once Done.
  std::vector<TAlbumLine> Flush();

 private:
  std::vector<TAlbumLine> CommitAll();

  int expected_;
  bool albumTags_;
  int ended_ = 0;
  bool allComplete_ = true;
  std::vector<TMeasuredFile> held_;
};

}  // namespace qm
