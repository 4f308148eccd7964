// SPDX-License-Identifier: GPL-3.0-or-later
#include "cue/track_plan.h"

#include <algorithm>
#include <cstdio>

#include "cue/cue_texts.h"

namespace qm::cue {

int64_t TCuePlannedTrack::Frames() const {
  int64_t n = 0;
  for (const auto& p : Pieces) n += p.End - p.Start;
  return n;
}

int64_t CdFramesToSamples(int64_t cdFrames, int32_t rate) { return cdFrames * rate / 75; }

namespace {

// The disc as the files laid end to end: a position is a frame count from
// the start of the first file.
class TDisc {
 public:
  explicit TDisc(const std::vector<TCueFileInfo>& files) : files_(files) {
    int64_t at = 0;
    for (const auto& f : files) {
      starts_.push_back(at);
      at += f.Frames;
    }
    end_ = at;
  }

  int64_t End() const { return end_; }

  int64_t PositionOf(const TCueSheet& sheet, const TCueIndex& index) const {
    const TCueFileInfo& f = files_[static_cast<size_t>(index.File)];
    const int64_t inFile = index.Samples >= 0 ? index.Samples : CdFramesToSamples(index.CdFrames, f.SampleRate);
    if (inFile > f.Frames) throw ECueError(sheet.Path, index.Line, texts::kIndexPastEnd);
    return starts_[static_cast<size_t>(index.File)] + inFile;
  }

  // The stretch [from, to) of the disc cut at the files' ends.
  std::vector<TCuePiece> Pieces(int64_t from, int64_t to) const {
    std::vector<TCuePiece> out;
    for (size_t i = 0; i < files_.size(); ++i) {
      const int64_t s = std::max(from, starts_[i]), e = std::min(to, starts_[i] + files_[i].Frames);
      if (s < e) out.push_back({static_cast<int>(i), s - starts_[i], e - starts_[i]});
    }
    return out;
  }

 private:
  const std::vector<TCueFileInfo>& files_;
  std::vector<int64_t> starts_;
  int64_t end_ = 0;
};

}  // namespace

TCuePlan PlanTracks(const TCueSheet& sheet, const std::vector<TCueFileInfo>& files, const TSilenceTest& isSilent) {
  const TDisc disc(files);
  // Every index is checked against its file, the pregaps' too.
  for (const auto& t : sheet.Tracks)
    for (const auto& i : t.Indexes) disc.PositionOf(sheet, i);

  TCuePlan plan;
  struct Start {
    int track;
    int64_t at;
  };
  std::vector<Start> starts;
  for (size_t k = 0; k < sheet.Tracks.size(); ++k)
    if (const TCueIndex* s = sheet.Tracks[k].Start()) starts.push_back({static_cast<int>(k), disc.PositionOf(sheet, *s)});

  if (!starts.empty() && starts.front().at > 0 && sheet.Tracks[static_cast<size_t>(starts.front().track)].Audio) {
    auto hidden = disc.Pieces(0, starts.front().at);
    if (!isSilent || !isSilent(hidden)) plan.Tracks.push_back({0, -1, std::move(hidden)});
  }
  for (size_t k = 0; k < sheet.Tracks.size(); ++k)
    if (!sheet.Tracks[k].Audio) plan.SkippedDataTracks.push_back(static_cast<int>(k));
  for (size_t k = 0; k < starts.size(); ++k) {
    // A data track's start still ends the audio track before it.
    const TCueTrack& t = sheet.Tracks[static_cast<size_t>(starts[k].track)];
    if (!t.Audio) continue;
    ++plan.AudioTrackCount;
    const int64_t end = k + 1 < starts.size() ? starts[k + 1].at : disc.End();
    // A text sheet cannot get here (its indexes only go forward); a FLAC
    // block's tracks can, and that is no empty track.
    if (k + 1 < starts.size() && end < starts[k].at) {
      const TCueTrack& next = sheet.Tracks[static_cast<size_t>(starts[k + 1].track)];
      char text[160];
      std::snprintf(text, sizeof text, texts::kTrackStartsBeforePrevious, next.Number, t.Number);
      throw ECueError(sheet.Path, next.Start()->Line, text);
    }
    // Nothing to encode: its start is the next one's, or the disc's end.
    if (end <= starts[k].at) throw ECueError(sheet.Path, t.Start()->Line, texts::kEmptyTrack);
    plan.Tracks.push_back({t.Number, starts[k].track, disc.Pieces(starts[k].at, end)});
  }
  return plan;
}

}  // namespace qm::cue
