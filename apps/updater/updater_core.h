// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The updater's work, without any window: find the manifest, read it, run
// the program named to run before the update, move every listed file,
// delete the manifest and the update folder, run the program named to run
// afterwards. The window (u_main) shows what this reports through its
// events; tests drive it directly.
//
// Lifecycle: construct with the command-line arguments, set the events,
// then either Apply() once, or call the steps in the order Apply does.
// Everything runs on the caller's thread; the events are called on it.

#include <functional>
#include <string>
#include <vector>

#include "apps/updater/manifest.h"
#include "apps/updater/update_journal.h"
#include "apps/updater/updater_texts.h"
#include "platform/process/process.h"
#include "xml/simple_xml.h"

namespace qm {

class TUpdaterCore {
 public:
  // `args`: the command line after the program name; the first one, when
  // given, is a candidate manifest.
  explicit TUpdaterCore(std::vector<std::string> args);

  // Pause between two copy attempts of one entry.
  int CopyPauseMs = kCopyPauseMs;

  // The manifest was read: the window caption it gives.
  std::function<void(const std::string& caption)> OnCaption;
  // The move step set its range (position 0) or finished an entry.
  std::function<void(int position, int maximum)> OnProgress;
  // A message the user must see and acknowledge (modal with a display).
  std::function<void(const std::string& text)> OnMessage;
  // A line for a terminal user about `subject` (a file or a program):
  // what could not be done and why. The window shows these only without a
  // display, where no message box would.
  std::function<void(const std::string& subject, const std::string& text)> OnReport;
  // Asked between steps, between entries and while a started program runs:
  // a termination signal received (SIGINT, SIGTERM, SIGHUP), or 0. A signal
  // while a started program runs is passed on to it and it is waited for;
  // during the moves the entry under way is finished and recorded. Then
  // nothing more is started or moved: Apply returns and StoppedBy() tells
  // the signal. Must be async-signal-safe to read (an atomic).
  std::function<int()> PendingSignal;

  // Sets ManifestPath to the last existing candidate of: the first
  // argument, "Update.xml", "update.tmp/Update.xml". True when one exists.
  bool LocateManifest();
  const std::string& ManifestPath() const { return manifestPath_; }
  // LocateManifest, load into `document`, read the manifest; OnCaption on
  // success. False (no caption, no message) when any of it fails.
  bool LoadManifest(TSimpleXML& document);
  const TManifest& Manifest() const { return manifest_; }

  // The before- and after-update steps: run the named program when its
  // value names an existing file; a missing element is an OnMessage.
  void RunBefore();
  void RunAfter();
  // Moves every entry in order, reporting progress; then records in the
  // journal that the moves are done and deletes the manifest and the update
  // folder when it is empty. False at the first entry that is incomplete or
  // cannot be moved, or on a stop. The journal beside the manifest records
  // each move as it begins and ends (and the folders made for it), so a
  // later run skips the entries an interrupted one moved; a failed entry
  // fails again the same way on every run.
  bool MoveAllFiles();
  // Moves one file: a rename within one file system, else a copy that
  // replaces the destination in one step, then the origin is deleted.
  // Up to three attempts, CopyPauseMs apart. The destination is never lost.
  bool MoveFile(const std::string& origin, const std::string& destination);
  // Runs the program at `commandLine` (the whole value is its path; no
  // shell, no arguments) and waits for it to end. True when it started.
  bool RunAndWait(const std::string& commandLine);

  // The whole update, as the window's timer runs it. Returns the exit
  // status: 0 when the update was applied or there was no manifest, 1 when
  // the manifest could not be used, a move failed, a signal stopped it, or
  // another updater works in the current folder. The after-update program
  // starts exactly once per applied update: the journal is removed only
  // once it started, and a run that finds a journal of done moves without
  // its manifest starts it and ends.
  int Apply(TSimpleXML& document);
  // The signal that stopped the update, or 0.
  int StoppedBy() const { return stoppedBy_; }

 private:
  // Loads the manifest LocateManifest found (its bytes are read once).
  bool LoadLocatedManifest(TSimpleXML& document);
  // No manifest: the journal of an update whose moves were done and whose
  // after-update program did not start yet, if there is one.
  int FinishDoneUpdate();
  // Starts the program named by `value` into `process`; a missing element
  // is an OnMessage.
  void StartNamedProgram(const std::optional<std::string>& value, const char* element, const char* errorPrefix,
                         TProcess& process);
  bool Start(const std::string& commandLine, TProcess& process);
  // Starts the after-update program named by `value`, then ends the update:
  // removes the journal and the update folder, and waits for the program.
  void RunAfterFrom(const std::optional<std::string>& value);
  void Report(const std::string& subject, const std::string& text);
  // Moves entry `index` (a complete one), making the folders its
  // destination needs, with the journal's records; reports a failure.
  bool MoveEntry(size_t index);
  // MoveFile without the report: false with the copy's errno.
  bool TryMove(const std::string& origin, const std::string& destination, int& copyErrno);
  // Makes the missing folders above `destination`, recording each.
  void MakeFoldersFor(const std::string& destination);
  // Why moving `origin` to `destination` failed, for the report.
  std::string WhyNotMoved(const std::string& origin, const std::string& destination, int copyErrno) const;
  // The report for an origin that is missing while its destination exists
  // and no journal of this update says it was moved.
  std::string UnrecordedMoves(size_t from) const;
  // True once a termination signal is pending (and remembers it).
  bool Stopping();
  // Removes the temporary copies an interrupted run left beside the
  // destinations (only those whose maker is gone).
  void RemoveStaleCopies() const;

  std::vector<std::string> args_;
  std::string manifestPath_;
  TManifest manifest_;
  TUpdateJournal journal_;
  int stoppedBy_ = 0;
};

}  // namespace qm
