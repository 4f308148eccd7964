// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where each track of a sheet starts and ends, in sample frames of its
// files. The sheet's files, in sheet order, are one continuous disc: a track
// runs from its INDEX 01 to the next track's INDEX 01, so a pregap (INDEX 00
// to INDEX 01) ends the track before it, and a track may run over from one
// file into the next. The last track runs to the end of the last file.
// Audio before the first track's INDEX 01 is a hidden track numbered 0,
// unless it is digital silence. PREGAP and POSTGAP stand for silence that
// no file holds, so they add nothing.

#include <cstdint>
#include <functional>
#include <vector>

#include "cue/cue_sheet.h"

namespace qm::cue {

// What the plan needs to know of each of the sheet's files.
struct TCueFileInfo {
  int64_t Frames = 0;      // sample frames in the file
  int32_t SampleRate = 0;  // sample frames per second
};

// A stretch of one file: frames [Start, End).
struct TCuePiece {
  int File = 0;
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const TCuePiece&) const = default;
};

struct TCuePlannedTrack {
  int Number = 0;
  // Into TCueSheet::Tracks; -1 for the hidden track before the first.
  int Track = -1;
  std::vector<TCuePiece> Pieces;
  int64_t Frames() const;
};

struct TCuePlan {
  std::vector<TCuePlannedTrack> Tracks;  // audio tracks in order, the hidden one first
  std::vector<int> SkippedDataTracks;    // into TCueSheet::Tracks
  int AudioTrackCount = 0;               // the sheet's audio tracks (the hidden one not counted)
};

// A CD frame is 1/75 s: `cdFrames` of them in sample frames at `rate`.
int64_t CdFramesToSamples(int64_t cdFrames, int32_t rate);

// True when the given stretch holds only digital silence.
using TSilenceTest = std::function<bool(const std::vector<TCuePiece>&)>;

// Raises ECueError (naming the INDEX line) for an index past the end of its
// file, and for an audio track with no frames (its INDEX 01 is the next
// track's, or the end of the last file). `files` is indexed as sheet.Files.
TCuePlan PlanTracks(const TCueSheet& sheet, const std::vector<TCueFileInfo>& files, const TSilenceTest& isSilent);

}  // namespace qm::cue
