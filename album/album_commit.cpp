// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/album_commit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace qm {

namespace {

std::string Say(const char* text, const std::string& file) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, text, file.c_str());
  return buf;
}

// Anything at the name: a file, a link (dangling or not).
bool NameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<TAlbumLine> TAlbumCommit::Ended(std::optional<TMeasuredFile> measured, bool complete) {
  ++ended_;
  allComplete_ = allComplete_ && complete;
  if (measured && measured->File) held_.push_back(std::move(*measured));
  return Done() ? CommitAll() : std::vector<TAlbumLine>{};
}

std::vector<TAlbumLine> TAlbumCommit::Flush() {
  if (Done()) return {};
  allComplete_ = false;
  ended_ = expected_;
  return CommitAll();
}

std::vector<TAlbumLine> TAlbumCommit::CommitAll() {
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
  // An album of one is complete or not by itself: its file replaces as a
  // plain output does (a stop over a previous file never reaches here).
  const bool replaces = allComplete_ || expected_ == 1;
  std::vector<TAlbumLine> lines;
  for (TMeasuredFile& m : held_) {
    const std::string name = m.File->FileName();
    const bool taken = NameTaken(name);
    if (!replaces && taken) {
      lines.push_back({Say(kAlbumIncompleteKept, name)});
      m.File.reset();  // dropped unnamed; the previous file stays
      continue;
    }
    TGainTags tags = album;
    if (auto lufs = m.Meter->Loudness()) {
      tags.TrackGain = ReplayGainOf(*lufs);
      tags.TrackPeak = m.Meter->SamplePeak();
    }
    try {
      m.File->Reopen();
      WriteGainTags(m.File->Handle(), name, m.Kind, tags);
      m.File->Commit();
      if (!replaces) lines.push_back({Say(kAlbumIncompleteNew, name)});
    } catch (const std::exception& e) {
      lines.push_back({name + ": " + e.what(), true});
    }
    m.File.reset();  // an uncommitted file goes; what had its name stays
  }
  held_.clear();
  return lines;
}

}  // namespace qm
