// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A library as a plan: the folder arguments walked, each file known by its
// content (or, while its stamp is unchanged, by the record, so that a
// rerun opens no source), grouped into units of work, and each unit found
// up to date, to convert or to copy; then what --delete removes. The plan
// writes nothing; mirror_writer.h carries it out with the converter.
//
// Units: a cue sheet with the images it names (those images convert only
// through it); any other file the converters read (an image with its own
// sheet gives its tracks when it converts); a lossy file, copied as it is
// into a destination (nothing to do beside itself) unless it is to be
// transcoded. Files that are none of these are left alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/mirror_state.h"
#include "library/shard.h"

namespace qm::library {

struct TLibraryOptions {
  std::vector<std::string> Folders;  // the folder arguments
  std::string OutputDir;             // empty: each output beside its source
  // Everything that shapes an output (quality, bitrate, rate, tags, names),
  // as text; a change of it converts again.
  std::string Settings;
  bool Force = false;           // convert and copy whatever the record says
  bool Delete = false;          // plan the removal of outputs whose source is gone
  bool TranscodeLossy = false;  // convert lossy sources instead of copying them
  bool Covers = true;           // the folder's cover is an input of its units
  bool AlbumPerFolder = false;  // a folder's files convert together or not at all
  std::optional<TShard> Shard;
};

enum class TUnitAction : uint8_t { Convert, Copy, Keep };

struct TLibraryUnit {
  TUnitAction Action = TUnitAction::Convert;
  TSourceKind Kind = TSourceKind::Audio;
  size_t Destination = 0;  // into TLibraryPlan::Destinations
  std::string Key;         // the main input, relative to its folder argument
  std::string Source;      // the main input's path
  std::string OutputFolder;
  std::string Album;       // AlbumKey of Key
  std::string Cover;       // the folder's cover, or ''
  std::vector<TRecordInput> Inputs;
  int64_t Bytes = 0;  // of the main input and the images
  // Keep: the outputs the record names; Copy: the copy's path.
  std::vector<std::string> Outputs;
};

struct TLibraryDeletion {
  size_t Destination = 0;
  std::string Rel;   // relative to the destination
  std::string Path;  // the output's path
  TFileStamp Stamp;  // as recorded: a file that no longer has it is not ours
};

struct TLibraryDestination {
  std::string Folder;  // DEST, or the folder argument when outputs go beside sources
  TMirrorState State;
  bool Exists = true;
};

struct TLibraryPlan {
  std::vector<TLibraryDestination> Destinations;
  std::vector<TLibraryUnit> Units;  // of this share, in walk order
  std::vector<TLibraryDeletion> Deletions;
  // Folders that could not be listed and sheets whose images could not be
  // found: "path: reason".
  std::vector<std::string> Problems;
  std::string Digest;  // of the settings, as recorded
  size_t Count(TUnitAction action) const;
};

TLibraryPlan PlanLibrary(const TLibraryOptions& options);

// The destinations of `options`, in the order of the plan's Destinations:
// DEST, or each folder argument when outputs go beside their sources. A
// run locks them (mirror_writer.h) before it plans, so the record it reads
// is the one it rewrites.
std::vector<std::string> DestinationFolders(const TLibraryOptions& options);

// The digest recorded for a settings text.
std::string SettingsDigest(const std::string& settings);
// What a lossy copy records: it depends on no setting.
inline constexpr const char* kCopyDigest = "copie";

}  // namespace qm::library
