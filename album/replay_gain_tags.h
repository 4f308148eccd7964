// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ReplayGain tags of a finished output, written into the file before it
// takes its name (its gain is known only once its last sample was encoded,
// an album's once its last track was): REPLAYGAIN_TRACK_GAIN,
// REPLAYGAIN_TRACK_PEAK, REPLAYGAIN_ALBUM_GAIN, REPLAYGAIN_ALBUM_PEAK and,
// with a gain, REPLAYGAIN_REFERENCE_LOUDNESS, as Vorbis comments or as ID3v2
// TXXX frames of those names.

#include <optional>
#include <string>

namespace qm {

enum class TFinishedKind { OggVorbis, Mp3 };

struct TGainTags {
  std::optional<double> TrackGain, TrackPeak;  // dB, and 1.0 at full scale
  std::optional<double> AlbumGain, AlbumPeak;
  bool Empty() const { return !TrackGain && !TrackPeak && !AlbumGain && !AlbumPeak; }
};

// Writes `tags` into the file open as `fd` (a finished file that may have no
// name yet), replacing earlier values of those names and leaving every other
// tag as it was; `fd` stays open and the caller's. Raises EAudioException
// naming `name` when it cannot.
void WriteGainTags(int fd, const std::string& name, TFinishedKind kind, const TGainTags& tags);

}  // namespace qm
