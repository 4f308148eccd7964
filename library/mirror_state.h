// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of what this program made in one destination: for each unit
// of work (a file, a sheet with its images, a copied lossy file) the files
// it was made from with their stamps, the digest of the settings, and the
// outputs with the stamps they had when written. An output counts as ours
// only while its stamp matches, so a file the user put or changed there is
// never taken for one of ours. Paths of outputs are relative to the
// destination and keys of sources relative to their folder argument, so
// moving either tree keeps the record.
//
// The record lives in DEST/.quillmoor/: "etat" for a whole run, "etat.K-N"
// for share K of N (shares write at once; a whole run folds them into
// "etat"). Each is text, one item per line, fields split by tabs, with
// '\\', tab, LF and CR written as \\, \t, \n, \r:
//   U key kind digest      a unit starts (kind: audio, lossy, sheet)
//   I role key size mtime  one of its inputs (role: m main, i image, c cover)
//   O rel size mtime       one of its outputs
//   E                      the unit ends; a unit without it is ignored
//   N key size mtime       a file that is no source (not opened again while unchanged)
//   R rel size mtime       an output no unit claims any more (--delete removes it)
//   D rel                  a folder this program made
// Lines are appended as units complete, so a killed run keeps what it
// finished; the file is rewritten whole, in one step, when the run ends.
// Times are nanoseconds since the epoch. Later lines and newer files win.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/file_stamp.h"

namespace qm::library {

// The folder of the record, inside the destination; the walk never enters it.
inline constexpr const char* kStateFolder = ".quillmoor";

enum class TSourceKind : uint8_t { Audio, Lossy, Sheet };
enum class TInputRole : char { Main = 'm', Image = 'i', Cover = 'c' };

struct TRecordInput {
  std::string Key;
  TInputRole Role = TInputRole::Main;
  TFileStamp Stamp;
  bool operator==(const TRecordInput&) const = default;
};

struct TRecordOutput {
  std::string Rel;  // relative to the destination
  TFileStamp Stamp;
};

struct TUnitRecord {
  std::string Key;  // the main input's key
  TSourceKind Kind = TSourceKind::Audio;
  std::string Digest;
  std::vector<TRecordInput> Inputs;
  std::vector<TRecordOutput> Outputs;
};

// The album a key belongs to, which shares never split: a sheet is its own
// album, any other file belongs to its folder's ("" for the top).
std::string AlbumKey(const std::string& key, bool sheet);

class TMirrorState {
 public:
  // Reads every record file in `destination`'s state folder; a missing
  // folder is an empty record. Lines that cannot be read are passed over.
  static TMirrorState Load(const std::string& destination);

  const TUnitRecord* Unit(const std::string& key) const;
  const std::map<std::string, TUnitRecord>& Units() const { return units_; }
  // True when `key` was found to be no source with this stamp.
  bool KnownOther(const std::string& key, const TFileStamp& stamp) const;
  // True when `rel` is an output some record names (whatever its stamp).
  bool NamesOutput(const std::string& rel) const { return outputs_.count(rel) > 0; }
  const std::map<std::string, TFileStamp>& Orphans() const { return orphans_; }
  bool MadeFolder(const std::string& rel) const { return folders_.count(rel) > 0; }

  // Replaces the unit's record; outputs it named before and names no more
  // become orphans.
  void Put(TUnitRecord record);
  // Drops one output from a unit's record, and the record with its last.
  void DropOutput(const std::string& key, const std::string& rel);
  void PutOther(const std::string& key, const TFileStamp& stamp) { others_[key] = stamp; }
  void ForgetOrphan(const std::string& rel) { orphans_.erase(rel); }
  void PutFolder(const std::string& rel) { folders_.insert(rel); }
  void ForgetFolder(const std::string& rel) { folders_.erase(rel); }

  // The record as text; `keep` chooses by album key the units, others and
  // orphans a share writes (all when empty).
  std::string Text(const std::function<bool(const std::string& album)>& keep = {}) const;
  // The lines of one unit, for appending as it completes.
  static std::string UnitText(const TUnitRecord& record);
  static std::string FolderText(const std::string& rel);

  // Reads record text, later lines winning (for Load and the tests).
  void Read(const std::string& text);

 private:
  void IndexOutputs();

  std::map<std::string, TUnitRecord> units_;
  std::map<std::string, TFileStamp> others_;
  std::map<std::string, TFileStamp> orphans_;
  std::set<std::string> folders_;
  std::set<std::string> outputs_;
};

}  // namespace qm::library
