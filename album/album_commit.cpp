// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/album_commit.h"

#include <algorithm>

namespace qm {

std::vector<std::string> TAlbumCommit::Ended(std::optional<TMeasuredFile> measured, bool complete) {
  ++ended_;
  allComplete_ = allComplete_ && complete;
  if (measured && measured->File) held_.push_back(std::move(*measured));
  return Done() ? CommitAll() : std::vector<std::string>{};
}

std::vector<std::string> TAlbumCommit::Flush() {
  if (Done()) return {};
  allComplete_ = false;
  ended_ = expected_;
  return CommitAll();
}

std::vector<std::string> TAlbumCommit::CommitAll() {
  TGainTags album;
  if (albumTags_ && allComplete_ && !held_.empty()) {
    std::vector<const TLoudnessMeter*> meters;
    double peak = 0;
    for (const TMeasuredFile& m : held_) {
      meters.push_back(m.Meter.get());
      peak = std::max(peak, m.Meter->SamplePeak());
    }
    // A silent album has no loudness to level: it gets no album gain.
    if (auto lufs = TLoudnessMeter::AlbumLoudness(meters)) {
      album.AlbumGain = ReplayGainOf(*lufs);
      album.AlbumPeak = peak;
    }
  }
  std::vector<std::string> failures;
  for (TMeasuredFile& m : held_) {
    TGainTags tags = album;
    if (auto lufs = m.Meter->Loudness()) {
      tags.TrackGain = ReplayGainOf(*lufs);
      tags.TrackPeak = m.Meter->SamplePeak();
    }
    try {
      WriteGainTags(m.File->Handle(), m.File->FileName(), m.Kind, tags);
      m.File->Commit();
    } catch (const std::exception& e) {
      failures.push_back(m.File->FileName() + ": " + e.what());
    }
    m.File.reset();  // an uncommitted file goes; what had its name stays
  }
  held_.clear();
  return failures;
}

}  // namespace qm
