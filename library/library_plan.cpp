// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/library_plan.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "cue/cue_sheet.h"
#include "library/tree_walk.h"
#include "probe/source_probe.h"
#include "tags/pictures.h"

namespace qm::library {

namespace {

enum class TFileKind : uint8_t { Other, Audio, Lossy, Sheet };

struct TClassified {
  TFileKind Kind = TFileKind::Other;
  std::vector<std::string> Images;  // a sheet's, as keys
};

// Stops at one character, so "/" stays the root while "/music//" becomes "/music". Folders can
// then be compared as plain text.
std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string FolderOfKey(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& rel) {
  if (rel.empty()) return folder;
  return folder == "/" ? "/" + rel : folder + "/" + rel;
}

// One folder argument against its destination's record.
class TRootPlanner {
 public:
  // `dest_` refers into plan.Destinations, so that vector must be complete before a planner is
  // made and must not grow while it lives. With outputs beside sources the root is its own
  // destination, which lets walked paths be compared with recorded output paths.
  TRootPlanner(const TLibraryOptions& options, const std::string& root, size_t destination, TLibraryPlan& plan)
      : options_(options), root_(root), destination_(destination), plan_(plan),
        dest_(plan.Destinations[destination]), beside_(options.OutputDir.empty()) {}

  // Adds this root's units to `units` and their keys to `live`.
  void Plan(std::vector<TLibraryUnit>& units, std::set<std::string>& live) {
    std::vector<std::string> skip;
    for (const TLibraryDestination& d : plan_.Destinations) skip.push_back(d.Folder);
    TTreeListing listing = ListTree(root_, skip);
    for (std::string& p : listing.Problems) plan_.Problems.push_back(std::move(p));
    rootCanonical_ = std::filesystem::path(root_).lexically_normal().string();
    for (const TWalkedFile& f : listing.Files) stamps_.emplace(f.Rel, f.Stamp);

    std::vector<std::pair<const TWalkedFile*, TClassified>> files;
    std::unordered_set<std::string> images;
    std::map<std::string, std::pair<int, std::string>> covers;  // folder -> rank, key
    // What the record knows first: the images of known sheets are then not
    // opened either.
    std::vector<std::optional<TClassified>> known(listing.Files.size());
    // The first pass settles what it can from the record alone. It has to finish before any
    // probing, since a known sheet may come after its images in the walk and would then name them
    // too late to spare opening them.
    for (size_t i = 0; i < listing.Files.size(); ++i)
      if (!(beside_ && dest_.State.NamesOutput(listing.Files[i].Rel)))
        if ((known[i] = Recorded(listing.Files[i]))) images.insert(known[i]->Images.begin(), known[i]->Images.end());
    for (size_t i = 0; i < listing.Files.size(); ++i) {
      const TWalkedFile& f = listing.Files[i];
      // Outputs written beside their sources are no sources of this tree.
      if (beside_ && dest_.State.NamesOutput(f.Rel)) continue;
      if (!known[i] && images.count(f.Rel)) continue;
      TClassified c = known[i] ? std::move(*known[i]) : Probe(f);
      if (c.Kind == TFileKind::Other) {
        const size_t slash = f.Rel.rfind('/');
        const int rank = FolderCoverRank(slash == std::string::npos ? f.Rel : f.Rel.substr(slash + 1));
        auto [it, fresh] = covers.try_emplace(FolderOfKey(f.Rel), rank, f.Rel);
        // The lowest rank from 0 up wins, and a tie keeps the earlier file. A negative rank can
        // still create the entry, so ranks -1, 2, 0 in turn end on the third file, and whoever
        // reads the entry must check the sign.
        if (rank >= 0 && (fresh || it->second.first < 0 || rank < it->second.first)) it->second = {rank, f.Rel};
        continue;
      }
      images.insert(c.Images.begin(), c.Images.end());
      files.emplace_back(&f, std::move(c));
    }
    // Units are built only once the files are classified: a newly probed sheet can claim an image
    // already classed as audio, and a folder's cover can come after its tracks.
    for (auto& [f, c] : files) {
      if (c.Kind != TFileKind::Sheet && images.count(f->Rel)) continue;  // converts through its sheet
      if (c.Kind == TFileKind::Lossy && beside_ && !options_.TranscodeLossy) continue;  // already what a copy would be
      TLibraryUnit u;
      u.Kind = c.Kind == TFileKind::Sheet ? TSourceKind::Sheet
               : c.Kind == TFileKind::Lossy ? TSourceKind::Lossy : TSourceKind::Audio;
      const bool copy = c.Kind == TFileKind::Lossy && !options_.TranscodeLossy;
      u.Action = copy ? TUnitAction::Copy : TUnitAction::Convert;
      u.Destination = destination_;
      u.Key = f->Rel;
      u.Source = Join(root_, f->Rel);
      // Mirrors the source tree: key "Rock/One/01.flac" with destination "/mnt/card" gives
      // "/mnt/card/Rock/One".
      u.OutputFolder = Join(dest_.Folder, FolderOfKey(f->Rel));
      u.Album = AlbumKey(f->Rel, u.Kind == TSourceKind::Sheet);
      // The main input must come first: Recorded takes its stamp from Inputs[0], and Decide
      // compares the lists in order.
      u.Inputs.push_back({f->Rel, TInputRole::Main, f->Stamp});
      u.Bytes = f->Stamp.Size;
      for (const std::string& image : c.Images) {
        const std::optional<TFileStamp> stamp = StampOfKey(image);
        if (!stamp) continue;  // the sheet is refused with its line when it converts
        u.Inputs.push_back({image, TInputRole::Image, *stamp});
        u.Bytes += stamp->Size;
      }
      // A copy does not list the cover among its inputs, so a new cover alone does not repeat the
      // copy. For a converted unit, adding, changing or removing the cover changes Inputs and
      // converts it again.
      if (const auto cover = covers.find(FolderOfKey(f->Rel));
          options_.Covers && !copy && cover != covers.end() && cover->second.first >= 0) {
        u.Cover = Join(root_, cover->second.second);
        u.Inputs.push_back({cover->second.second, TInputRole::Cover, stamps_.at(cover->second.second)});
      }
      if (copy) u.Outputs.push_back(Join(dest_.Folder, f->Rel));
      // Entered before decisions and shares are applied, so units of other shares also count as
      // live when deletions are planned.
      live.insert(u.Key);
      units.push_back(std::move(u));
    }
  }

 private:
  // What the record says of a file whose stamp it has seen.
  std::optional<TClassified> Recorded(const TWalkedFile& f) const {
    TClassified c;
    // A known non-source returns the default Other, which is an answer; nullopt means the file
    // must be probed.
    if (dest_.State.KnownOther(f.Rel, f.Stamp)) return c;
    if (const TUnitRecord* r = dest_.State.Unit(f.Rel); r && !r->Inputs.empty() && r->Inputs[0].Stamp == f.Stamp) {
      c.Kind = r->Kind == TSourceKind::Sheet ? TFileKind::Sheet
               : r->Kind == TSourceKind::Lossy ? TFileKind::Lossy : TFileKind::Audio;
      for (const TRecordInput& i : r->Inputs)
        if (i.Role == TInputRole::Image) c.Images.push_back(i.Key);
      return c;
    }
    return std::nullopt;
  }

  // Opens the file to learn its kind. A readable non-source is noted in the destination's record
  // in memory, so a later run can skip opening it once that record is saved.
  TClassified Probe(const TWalkedFile& f) {
    TClassified c;
    const std::string path = Join(root_, f.Rel);
    const sources::TSourceProbe probe = sources::ProbeSource(path);
    switch (probe.Format) {
      case sources::TSourceFormat::Unknown:
      case sources::TSourceFormat::RawCd:
        // What cannot be read now may be readable later without a new stamp.
        if (::access(path.c_str(), R_OK) == 0) dest_.State.PutOther(f.Rel, f.Stamp);
        return c;
      case sources::TSourceFormat::CueSheet:
        // Set before parsing, so a sheet that throws still becomes a unit, only without images.
        c.Kind = TFileKind::Sheet;
        try {
          for (const cue::TCueFile& file : cue::ReadCueSheet(path).Files) c.Images.push_back(KeyOf(file.Path));
        } catch (const std::exception&) {
          // Refused with its line when it converts; its images stay plain files.
        }
        return c;
      default:
        c.Kind = probe.IsLossy() ? TFileKind::Lossy : TFileKind::Audio;
        return c;
    }
  }

  // A path as a key: relative to the root when inside it, else whole.
  std::string KeyOf(const std::string& path) const {
    // With root "/music", the path "/music/a/../b.wav" normalises to "/music/b.wav" and gives key
    // "b.wav". The prefix ends in a slash, so "/music2/b.wav" does not match and stays whole.
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    const std::string prefix = rootCanonical_ == "/" ? "/" : rootCanonical_ + "/";
    if (rootCanonical_ == ".") return normal;
    return normal.compare(0, prefix.size(), prefix) == 0 ? normal.substr(prefix.size()) : normal;
  }

  std::optional<TFileStamp> StampOfKey(const std::string& key) const {
    if (const auto it = stamps_.find(key); it != stamps_.end()) return it->second;
    return StampOf(key.empty() || key[0] == '/' ? key : Join(root_, key));
  }

  const TLibraryOptions& options_;
  const std::string root_;
  const size_t destination_;
  TLibraryPlan& plan_;
  TLibraryDestination& dest_;
  const bool beside_;
  std::string rootCanonical_;
  std::unordered_map<std::string, TFileStamp> stamps_;
};

// Each output must still be there and match its recorded stamp. A unit with no outputs fails, so
// it is made again; `paths` is complete only when the result is true.
bool OutputsStillOurs(const TLibraryDestination& dest, const TUnitRecord& r, std::vector<std::string>& paths) {
  if (r.Outputs.empty()) return false;
  for (const TRecordOutput& o : r.Outputs) {
    const std::string path = Join(dest.Folder, o.Rel);
    const std::optional<TFileStamp> found = StampOf(path);
    if (!found || !SameOutput(o.Stamp, *found)) return false;
    paths.push_back(path);
  }
  return true;
}

// Turns a unit into Keep when digest, inputs and outputs all agree with the record. Inputs are
// compared by key, role, stamp and order, so one touched image is enough to leave the unit to be
// made again. The outputs on disk are checked last, after the tests that need no file access.
void Decide(const TLibraryOptions& options, const std::string& digest, TLibraryPlan& plan, TLibraryUnit& u) {
  if (options.Force) return;
  const TLibraryDestination& dest = plan.Destinations[u.Destination];
  const TUnitRecord* r = dest.State.Unit(u.Key);
  const std::string& wanted = u.Action == TUnitAction::Copy ? std::string(kCopyDigest) : digest;
  std::vector<std::string> outputs;
  if (r && r->Digest == wanted && r->Inputs == u.Inputs && OutputsStillOurs(dest, *r, outputs)) {
    u.Action = TUnitAction::Keep;
    u.Outputs = std::move(outputs);
  }
}

// For recorded units, plans removal when no root of this destination produced their key. An output
// is listed only if it is still there and matches its recorded stamp, so a file replaced since
// then is left alone.
void PlanDeletions(const TLibraryOptions& options, TLibraryPlan& plan, size_t d, const std::set<std::string>& live) {
  const TLibraryDestination& dest = plan.Destinations[d];
  const auto add = [&](const std::string& rel, const TFileStamp& stamp) {
    const std::string path = Join(dest.Folder, rel);
    const std::optional<TFileStamp> found = StampOf(path);
    if (found && SameOutput(stamp, *found)) plan.Deletions.push_back({d, rel, path, stamp});
  };
  const auto mine = [&](const std::string& album) { return !options.Shard || options.Shard->Holds(album); };
  for (const auto& [key, r] : dest.State.Units()) {
    if (live.count(key) || !mine(AlbumKey(key, r.Kind == TSourceKind::Sheet))) continue;
    for (const TRecordOutput& o : r.Outputs) add(o.Rel, o.Stamp);
  }
  for (const auto& [rel, stamp] : dest.State.Orphans())
    if (mine(AlbumKey(rel, false))) add(rel, stamp);
}

}  // namespace

size_t TLibraryPlan::Count(TUnitAction action) const {
  size_t n = 0;
  for (const TLibraryUnit& u : Units) n += u.Action == action ? 1 : 0;
  return n;
}

// Folds each byte into a 64-bit value by xor, then multiply, so order matters; unsigned overflow
// simply wraps. The 16 hex digits and the terminator fill `text` exactly. The result is stored in
// records, so another constant or format would make converted units look out of date.
std::string SettingsDigest(const std::string& settings) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : settings) h = (h ^ c) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Trimming comes before the duplicate check, so "music" and "music/" share one destination. With
// an output folder there is one entry however many arguments are given.
std::vector<std::string> DestinationFolders(const TLibraryOptions& options) {
  std::vector<std::string> folders;
  for (const std::string& folder : options.Folders) {
    const std::string dest = Trimmed(options.OutputDir.empty() ? folder : options.OutputDir);
    if (std::find(folders.begin(), folders.end(), dest) == folders.end()) folders.push_back(dest);
  }
  return folders;
}

// Works in a fixed order: load each destination's record, walk the roots against it, decide each
// unit, widen changes to whole albums, then cut to this share and plan deletions. The cut comes
// late so that the album step and the live keys cover all units found.
TLibraryPlan PlanLibrary(const TLibraryOptions& options) {
  TLibraryPlan plan;
  plan.Digest = SettingsDigest(options.Settings);
  std::vector<std::string> roots;
  std::vector<size_t> destinationOf;
  const std::vector<std::string> destinations = DestinationFolders(options);
  for (const std::string& dest : destinations)
    plan.Destinations.push_back({dest, TMirrorState::Load(dest), std::filesystem::is_directory(dest)});
  for (const std::string& folder : options.Folders) {
    roots.push_back(Trimmed(folder));
    const std::string dest = options.OutputDir.empty() ? roots.back() : Trimmed(options.OutputDir);
    destinationOf.push_back(static_cast<size_t>(
        std::find(destinations.begin(), destinations.end(), dest) - destinations.begin()));
  }
  // One set per destination, not per root: roots that share an output folder must not take each
  // other's units for gone.
  std::vector<std::set<std::string>> live(plan.Destinations.size());
  std::vector<TLibraryUnit> units;
  for (size_t i = 0; i < roots.size(); ++i)
    TRootPlanner(options, roots[i], destinationOf[i], plan).Plan(units, live[destinationOf[i]]);

  for (TLibraryUnit& u : units) Decide(options, plan.Digest, plan, u);
  if (options.AlbumPerFolder) {
    // One changed track changes the album's gain: its folder converts whole.
    std::set<std::pair<size_t, std::string>> changed;
    // Two passes, because a changed track may stand after tracks already marked Keep. The
    // destination is part of the key, since two folder arguments can each hold an album "One".
    for (const TLibraryUnit& u : units)
      if (u.Kind != TSourceKind::Sheet && u.Action == TUnitAction::Convert) changed.insert({u.Destination, u.Album});
    for (TLibraryUnit& u : units)
      if (u.Kind != TSourceKind::Sheet && u.Action == TUnitAction::Keep && changed.count({u.Destination, u.Album})) {
        u.Action = TUnitAction::Convert;
        u.Outputs.clear();
      }
  }
  for (TLibraryUnit& u : units)
    if (!options.Shard || options.Shard->Holds(u.Album)) plan.Units.push_back(std::move(u));
  if (options.Delete)
    for (size_t d = 0; d < plan.Destinations.size(); ++d) PlanDeletions(options, plan, d, live[d]);
  return plan;
}

}  // namespace qm::library
