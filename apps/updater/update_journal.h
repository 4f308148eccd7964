#pragma once
// The journal of an update: which entries of one manifest have been moved,
// kept in a small file beside the manifest ("<manifest>.journal") so that an
// update that was killed or stopped part-way finishes when the updater runs
// again.
//
// Layout, one line each, written with one write() per line (the kernel has
// it once the call returns, so a killed process loses nothing it reported):
//
//   quillmoor-update-journal 1 <manifest fingerprint, 16 hex digits>
//   begin <entry index>      before the entry is moved
//   done <entry index>       once it is moved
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
  // The entry was begun, or moved, by an earlier run of this manifest.
  bool Begun(int index) const { return begun_.count(index) > 0; }
  bool Done(int index) const { return done_.count(index) > 0; }

  // Record the entry's move. The first record creates the journal. False
  // when the journal cannot be written (the update goes on without it).
  bool Begin(int index);
  bool Finish(int index);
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
  std::set<int> done_;
};

}  // namespace qm
