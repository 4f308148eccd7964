// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal of an update: what a run of one update has done, kept in a
// small file beside the manifest ("<manifest>.journal"), so that an update
// that was killed or stopped part-way finishes when the updater runs again,
// and the after-update program starts exactly once.
//
// Layout, one record a line, each written with one write() (the kernel has
// it once the call returns, so a killed process loses nothing it recorded):
//
//   quillmoor-update-journal 2 <Name>\t<Version>   the update it belongs to
//   begin <origin>\t<destination>    the move of an existing origin starts
//   moved <origin>\t<destination>    that move succeeded
//   failed <origin>\t<destination>   that move failed (the origin stays)
//   folder <path>                    the updater made this folder
//   done                             every entry moved; "Execute" is absent
//   done\t<Execute's value>          every entry moved; that is to start
//
// Values are written with '\\', '\t', '\n' and '\r' escaped as "\\\\",
// "\\t", "\\n" and "\\r". Entries are named by origin and destination, so
// a manifest edited in its whitespace or given more entries still resumes.
// A journal whose first line names another update (or an older layout)
// belongs to another update. A last line without its newline was cut off by
// a kill and is ignored (and cut off before the next record).

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

class TUpdateJournal {
 public:
  TUpdateJournal() = default;
  ~TUpdateJournal();
  TUpdateJournal(const TUpdateJournal&) = delete;
  TUpdateJournal& operator=(const TUpdateJournal&) = delete;

  static std::string PathFor(const std::string& manifestPath) { return manifestPath + ".journal"; }

  // Reads the journal beside `manifestPath`, if any, for the update named
  // `name` and `version`. Nothing is written yet.
  void Open(const std::string& manifestPath, const std::string& name, const std::string& version);
  // Reads a journal file whose manifest may be gone (for the done record).
  void OpenFile(const std::string& journalPath);

  // A journal file was there.
  bool Found() const { return found_; }
  // It was there and belongs to another update.
  bool Foreign() const { return found_ && !matches_; }
  // True when an earlier run began to move this entry and did not record it
  // failed, and uses that record up (an entry listed twice was begun twice
  // before both count).
  bool TakeEarlierMove(const std::string& origin, const std::string& destination);
  // The moves were done: the after-update program's value (nullopt inside
  // when "Execute" was absent), or nullopt when the moves were not done.
  const std::optional<std::optional<std::string>>& Done() const { return done_; }

  // Records, creating the journal with the first one. False when it cannot
  // be written (the update goes on without).
  bool Begin(const std::string& origin, const std::string& destination);
  bool Moved(const std::string& origin, const std::string& destination);
  bool Failed(const std::string& origin, const std::string& destination);
  bool Folder(const std::string& path);
  bool MarkDone(const std::optional<std::string>& execute);
  // Deletes the journal file.
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  void Read();
  bool Append(const std::string& line);

  std::string path_;
  std::string header_;
  bool found_ = false;
  bool matches_ = false;  // the file on disk belongs to this update
  size_t keep_ = 0;       // bytes of whole records in the file on disk
  int fd_ = -1;
  std::map<std::pair<std::string, std::string>, int> earlier_;
  std::optional<std::optional<std::string>> done_;
};

}  // namespace qm
