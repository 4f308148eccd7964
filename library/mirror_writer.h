// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Carries out a plan in one destination: holds the destination's lock,
// makes the folders outputs need (remembering those it made), copies lossy
// sources, records each unit as it completes, removes what --delete
// planned, and rewrites the record in one step at the end.
//
// Locks: a whole run holds DEST/.quillmoor/verrou alone; share K of N holds
// it shared with the other shares, and verrou.K-N alone, so shares run side
// by side and nothing else runs with any of them. The locks are flocks on
// files that stay, so a killed holder leaves nothing locked.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/library_plan.h"

namespace qm::library {

class TMirrorWriter {
 public:
  // Makes the destination `folder` when only its last level is missing,
  // then takes its lock without waiting. Nothing, with `refusal` set, when
  // the destination cannot be made or another run holds the lock (`busy`,
  // `refusal` empty). Take it before planning, so the record the plan reads
  // is the one this writer rewrites.
  static std::unique_ptr<TMirrorWriter> Open(const std::string& folder, const std::optional<TShard>& shard,
                                             std::string& refusal, bool& busy);
  ~TMirrorWriter();
  TMirrorWriter(const TMirrorWriter&) = delete;
  TMirrorWriter& operator=(const TMirrorWriter&) = delete;

  // The plan's destination this writer carries out (of the same folder);
  // it must outlive the writer. Called once, before anything below.
  void Attach(TLibraryDestination& destination) { destination_ = &destination; }

  // Makes `folder` (inside the destination) and the levels above it that
  // are missing, and remembers those it made. A reason on failure, else ''.
  std::string MakeFolder(const std::string& folder);
  // Copies a Copy unit's source to its output with its bytes and time, in
  // one step, and records it. A reason on failure, else ''.
  std::string Copy(const TLibraryUnit& unit);
  // Records a converted unit with the outputs it wrote. A reason when an
  // output cannot be found, else ''.
  std::string Record(const TLibraryUnit& unit, const std::string& digest, const std::vector<std::string>& outputs);
  // Removes a planned output if it still is the file this program wrote,
  // then the folders it made that this leaves empty. False with `reason`
  // set when it could not be removed; false without a reason when the file
  // changed since and stays.
  bool Delete(const TLibraryDeletion& deletion, std::string& reason);
  // Removes the temporaries that killed writers left in `folder`.
  void CleanFolder(const std::string& folder);
  // Rewrites the record in one step. A reason on failure, else ''.
  std::string Finish();

 private:
  TMirrorWriter(const std::string& folder, const std::optional<TShard>& shard);
  std::string RelOf(const std::string& path) const;
  void Append(const std::string& text);

  std::string folder_;
  TLibraryDestination* destination_ = nullptr;
  std::optional<TShard> shard_;
  std::string stateFolder_;
  std::string recordFile_;
  int lockFd_ = -1;
  int shareLockFd_ = -1;
  int appendFd_ = -1;
};

}  // namespace qm::library
