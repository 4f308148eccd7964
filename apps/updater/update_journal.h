#pragma once
// The journal of an update: which entries of one manifest a run has begun
// to move, kept in a small file beside the manifest ("<manifest>.journal")
// so that an update that was killed or stopped part-way finishes when the
// updater runs again. An entry begun whose origin is gone while its
// destination is there was moved: the origin goes only once the new
// content is in place.
//
// Layout, one line each, written with one write() per line (the kernel has
// it once the call returns, so a killed process loses nothing it recorded):
//
//   quillmoor-update-journal 1 <manifest fingerprint, 16 hex digits>
//   begin <entry index>      written before the entry is moved
//
// A journal whose fingerprint is not the manifest's belongs to an older
// update and is ignored (then replaced). A last line without its newline was
// cut off by a kill and is ignored.

#include <cstdint>
#include <set>
#include <string>

namespace qm {

class TUpdateJournal {
 public:
  TUpdateJournal() = default;
  ~TUpdateJournal();
  TUpdateJournal(const TUpdateJournal&) = delete;
  TUpdateJournal& operator=(const TUpdateJournal&) = delete;

  static std::string PathFor(const std::string& manifestPath) { return manifestPath + ".journal"; }
  // A fingerprint of the manifest file's bytes (0 when it cannot be read).
  static uint64_t Fingerprint(const std::string& manifestPath);

  // Reads the journal beside `manifestPath`, if any. Nothing is written yet.
  void Open(const std::string& manifestPath);
  // A journal file was there (of this manifest or an older one): an earlier
  // run was interrupted.
  bool Found() const { return found_; }
  // A run of this manifest began to move the entry.
  bool Begun(int index) const { return begun_.count(index) > 0; }

  // Records that the entry's move begins. The first record creates the
  // journal. False when it cannot be written (the update goes on without).
  bool Begin(int index);
  // Deletes the journal file.
  void Remove();

 private:
  bool Append(const std::string& line);

  std::string path_;
  uint64_t fingerprint_ = 0;
  bool found_ = false;
  bool matches_ = false;  // the file on disk belongs to this manifest
  int fd_ = -1;
  std::set<int> begun_;
};

}  // namespace qm
