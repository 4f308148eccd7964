// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/updater/updater_core.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/fs/folder_lock.h"
#include "platform/fs/fs.h"
#include "platform/fs/temporary.h"

namespace qm {

namespace {

// Applies the update that a manifest describes, or finishes one that an earlier run left part-way.
// Apply takes the folder lock, LocateManifest sets manifestPath_, LoadLocatedManifest fills
// manifest_ from it, and MoveAllFiles works through the entries while journal_ records the moves.
// The journal has to be opened before the first move and marked done before the manifest is
// deleted, since without a manifest FinishDoneUpdate has only the done record to go by. Stop
// signals are looked at between steps and stay remembered in stoppedBy_.
bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

TUpdaterCore::TUpdaterCore(std::vector<std::string> args) : args_(std::move(args)) {}

void TUpdaterCore::Report(const std::string& subject, const std::string& text) {
  // The events are optional; calling an empty std::function would throw.
  if (OnReport) OnReport(subject, text);
}

bool TUpdaterCore::LocateManifest() {
  manifestPath_.clear();
  std::vector<std::string> candidates;
  if (!args_.empty()) candidates.push_back(args_[0]);
  candidates.push_back(kManifestName);
  candidates.push_back(kUpdateFolderManifest);
  // There is no early exit, so the last existing candidate wins: with both an argument's file and
  // "Update.xml" present, "Update.xml" is used. FinishDoneUpdate must keep the same order.
  for (const std::string& c : candidates)
    if (!HoldsNul(c) && FileExists(c)) manifestPath_ = c;
  return !manifestPath_.empty();
}

bool TUpdaterCore::LoadManifest(TSimpleXML& document) {
  manifest_ = {};
  return LocateManifest() && LoadLocatedManifest(document);
}

bool TUpdaterCore::LoadLocatedManifest(TSimpleXML& document) {
  // Cleared first, so that a load that fails leaves no entries of an earlier manifest behind.
  manifest_ = {};
  try {
    document.LoadFile(manifestPath_);
  } catch (const std::exception& e) {
    Report(manifestPath_, e.what());
    return false;
  }
  manifest_ = ReadManifest(document);
  if (!manifest_.Startable()) {
    Report(manifestPath_, manifest_.WhyNotStartable());
    return false;
  }
  if (OnCaption) OnCaption(manifest_.Caption());
  return true;
}

// The journal has no record for this step, so the program runs again in every run that still finds
// a usable manifest. The update goes on whether or not it starts.
void TUpdaterCore::RunBefore() {
  TProcess process;
  StartNamedProgram(manifest_.ExecuteBefore, "ExecuteBefore", kBeforeUpdateError, process);
  if (process.Started()) process.Wait(PendingSignal);
}

void TUpdaterCore::RunAfter() { RunAfterFrom(manifest_.Execute); }

// `value` may refer to the journal's own done record, so it is used up before the journal is
// removed.
void TUpdaterCore::RunAfterFrom(const std::optional<std::string>& value) {
  TProcess process;
  StartNamedProgram(value, "Execute", kAfterUpdateError, process);
  // Started (or found not to be startable): the update is over, and a later
  // run must not start the program again.
  journal_.Remove();
  fs::RemoveDirectory(kUpdateFolder);
  if (process.Started()) process.Wait(PendingSignal);
}

void TUpdaterCore::StartNamedProgram(const std::optional<std::string>& value, const char* element,
                                     const char* errorPrefix, TProcess& process) {
  if (!value) {
    if (OnMessage) OnMessage(errorPrefix + MissingElement(std::string("Application/") + element));
    return;
  }
  // An element that is present but empty asks for no program and passes silently, unlike a missing
  // one, which gives a message.
  if (value->empty()) return;
  if (HoldsNul(*value)) {
    Report(*value, sxe::FormatXmlError(kCouldNotStart, kNulInPath));
    return;
  }
  if (!FileExists(*value)) {
    Report(*value, sxe::FormatXmlError(kCouldNotStart, kProgramNotFound));
    return;
  }
  Start(*value, process);
}

bool TUpdaterCore::Start(const std::string& commandLine, TProcess& process) {
  if (process.Start(commandLine)) return true;
  Report(commandLine, sxe::FormatXmlError(kCouldNotStart, std::strerror(process.StartError())));
  return false;
}

bool TUpdaterCore::RunAndWait(const std::string& commandLine) {
  TProcess process;
  if (!Start(commandLine, process)) return false;
  process.Wait(PendingSignal);
  return true;
}

bool TUpdaterCore::Stopping() {
  // The first signal seen is kept and PendingSignal is not asked again, so a stop cannot be undone
  // later in the run.
  if (!stoppedBy_ && PendingSignal) stoppedBy_ = PendingSignal();
  return stoppedBy_ != 0;
}

bool TUpdaterCore::MoveAllFiles() {
  if (!manifest_.HasFiles) {
    Report(manifestPath_, MissingElement("Files"));
    return false;
  }
  journal_.Open(manifestPath_, manifest_.Name.value_or(""), manifest_.Version.value_or(""));
  if (journal_.Found()) RemoveStaleCopies();
  const int count = static_cast<int>(manifest_.Files.size());
  if (OnProgress) OnProgress(0, count);
  for (int i = 0; i < count; ++i) {
    const TManifestEntry& entry = manifest_.Files[static_cast<size_t>(i)];
    // An incomplete entry stops the step before it counts.
    if (!entry.Destination || !entry.Origine) {
      // When both elements are missing, Destination is the one named.
      Report(manifestPath_, MissingElement(entry.PathOf(entry.Destination ? "Origine" : "Destination")));
      return false;
    }
    const std::string& origin = *entry.Origine;
    const std::string& destination = *entry.Destination;
    // The origin goes only once the destination holds the new content.
    bool moved = journal_.TakeEarlierMove(origin, destination) && !fs::Exists(origin) && fs::Exists(destination);
    // An entry recorded as begun but whose origin is still there was cut off before its end, and
    // is moved again here.
    if (!moved) moved = MoveEntry(static_cast<size_t>(i));
    if (OnProgress) OnProgress(i + 1, count);
    if (!moved) return false;
    // The last entry is left out, so that a stop arriving then still lets the done record be
    // written; Apply looks again afterwards. With 3 entries, a stop during the second reports "2
    // of 3", while one during the third goes on to MarkDone.
    if (i + 1 < count && Stopping()) {
      Report(manifestPath_, sxe::FormatXmlError(kStoppedDuringMoves, std::to_string(i + 1), std::to_string(count)));
      return false;
    }
  }
  // This must come before the manifest is deleted. The other way round, a kill in between would
  // leave neither a manifest nor a done record, and the next run would start no after-update
  // program.
  journal_.MarkDone(manifest_.Execute);
  fs::DeleteFile(manifestPath_);
  fs::RemoveDirectory(kUpdateFolder);
  return true;
}

void TUpdaterCore::RemoveStaleCopies() const {
  // Once per folder, however many entries go there.
  for (const TManifestEntry& entry : manifest_.Files)
    if (entry.Destination && !entry.Destination->empty() && !HoldsNul(*entry.Destination))
      fs::CleanFolderOnce(fs::FolderOf(*entry.Destination));
}

bool TUpdaterCore::MoveEntry(size_t index) {
  const std::string& origin = *manifest_.Files[index].Origine;
  const std::string& destination = *manifest_.Files[index].Destination;
  // Only a move that can succeed is recorded as begun: an origin that is
  // missing now must never look moved to a later run.
  const bool recorded = !HoldsNul(origin) && !HoldsNul(destination) && FileExists(origin);
  if (recorded) {
    MakeFoldersFor(destination);
    journal_.Begin(origin, destination);  // without a journal the update goes on all the same
  }
  int copyErrno = 0;
  bool moved = TryMove(origin, destination, copyErrno);
  // A kill before this line leaves the begin record alone; the next run then decides by which of
  // the two files exists.
  if (recorded) moved ? journal_.Moved(origin, destination) : journal_.Failed(origin, destination);
  if (moved) return true;
  if (!HoldsNul(origin) && !HoldsNul(destination) && !fs::Exists(origin) && fs::Exists(destination))
    Report(origin, UnrecordedMoves(index));
  else
    Report(origin, WhyNotMoved(origin, destination, copyErrno));
  return false;
}

void TUpdaterCore::MakeFoldersFor(const std::string& destination) {
  std::vector<std::string> missing;
  // Climbs from the destination's folder to the first one that exists. "." and "/" end the climb,
  // as there is nothing above them to try.
  for (std::string folder = fs::FolderOf(destination); !fs::Exists(folder); folder = fs::FolderOf(folder)) {
    missing.push_back(folder);
    if (folder == "." || folder == "/") break;
  }
  // Walked backwards because the deepest folder was found first: for "a/b/c.txt" with neither
  // folder there, "a" must be made before "a/b".
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Made with the default permissions under the umask. A failure shows as
    // the move's own failure below.
    if (::mkdir(it->c_str(), 0777) != 0) return;
    journal_.Folder(*it);
  }
}

bool TUpdaterCore::MoveFile(const std::string& origin, const std::string& destination) {
  int copyErrno = 0;
  if (TryMove(origin, destination, copyErrno)) return true;
  Report(origin, WhyNotMoved(origin, destination, copyErrno));
  return false;
}

bool TUpdaterCore::TryMove(const std::string& origin, const std::string& destination, int& copyErrno) {
  if (HoldsNul(origin) || HoldsNul(destination)) return false;
  // The destination is not deleted first: a failed copy must leave it whole.
  copyErrno = 0;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (fs::RenameFile(origin, destination)) return true;
    // Cleared so that the failed rename's errno is not taken for the copy's. If it stays 0,
    // WhyNotMoved falls back to "copy failed".
    errno = 0;
    if (fs::CopyFile(origin, destination)) {
      fs::DeleteFile(origin);  // a copy that stays behind is harmless
      return true;
    }
    // Saved before the pause, which may change errno.
    copyErrno = errno;
    fs::Sleep(CopyPauseMs);
  }
  return false;
}

std::string TUpdaterCore::WhyNotMoved(const std::string& origin, const std::string& destination,
                                      int copyErrno) const {
  auto because = [&](const std::string& reason) { return sxe::FormatXmlError(kCouldNotMove, destination, reason); };
  if (HoldsNul(origin) || HoldsNul(destination)) return because(kNulInPath);
  std::error_code ec;
  // The origin's own state is looked at before copyErrno, so a missing origin or a folder is named
  // as such and not as a copy error.
  std::filesystem::file_status st = std::filesystem::status(origin, ec);
  if (ec) return because(ec.message());
  if (!std::filesystem::is_regular_file(st)) return because(kNotARegularFile);
  return because(copyErrno ? std::strerror(copyErrno) : "copy failed");
}

std::string TUpdaterCore::UnrecordedMoves(size_t from) const {
  size_t alike = 0;
  // Counts to the end of the manifest without stopping at an entry that differs: from index 2 of
  // 5, with 2 and 4 alike but not 3, the count is 2.
  for (size_t i = from; i < manifest_.Files.size(); ++i) {
    const TManifestEntry& e = manifest_.Files[i];
    if (e.Origine && e.Destination && !fs::Exists(*e.Origine) && fs::Exists(*e.Destination)) ++alike;
  }
  const char* found = !journal_.Found()    ? kNoJournal
                      : journal_.Foreign() ? kForeignJournal
                                           : kJournalWithoutThem;
  return sxe::FormatXmlError(
      kUnrecordedMoves, *manifest_.Files[from].Destination,
      sxe::FormatXmlError(kAlikeEntries, std::to_string(alike), sxe::FormatXmlError(found, journal_.Path())));
}

int TUpdaterCore::FinishDoneUpdate() {
  std::vector<std::string> candidates;
  if (!args_.empty()) candidates.push_back(args_[0]);
  candidates.push_back(kManifestName);
  candidates.push_back(kUpdateFolderManifest);
  std::string journalPath;
  for (const std::string& c : candidates)
    if (!c.empty() && !HoldsNul(c) && FileExists(TUpdateJournal::PathFor(c))) journalPath = TUpdateJournal::PathFor(c);
  if (journalPath.empty()) return 0;
  journal_.OpenFile(journalPath);
  // Only the outer optional is tested. A done record without a value still goes on, and
  // RunAfterFrom then gives the missing-element message.
  if (!journal_.Done()) return 0;  // not ours to finish: nothing to update
  RunAfterFrom(*journal_.Done());
  return 0;
}

int TUpdaterCore::Apply(TSimpleXML& document) {
  if (Stopping()) return 1;
  // Two updaters in one folder would move the same files: the second ends
  // at once, before it touches anything.
  fs::TFolderLock folderLock;
  if (!folderLock.TryLock(".")) {
    // LocateManifest is called here only to give the report a subject; nothing has been looked up
    // yet.
    Report(LocateManifest() ? manifestPath_ : std::string("."), kAnotherUpdater);
    return 1;
  }
  if (!LocateManifest()) return FinishDoneUpdate();  // nothing to update, or only "Execute" left
  // Kept apart from locating, so that a manifest that is there but unusable ends with 1 instead of
  // being taken for a missing one.
  if (!LoadLocatedManifest(document)) return 1;
  RunBefore();
  if (Stopping()) {
    Report(manifestPath_, kStoppedBeforeMoves);
    return 1;
  }
  if (!MoveAllFiles()) return 1;
  // Stopped once the files are in place: the after-update program starts at
  // the next run.
  if (Stopping()) {
    // The manifest is already deleted and the done record written, so the next run reaches
    // FinishDoneUpdate.
    Report(manifestPath_, kStoppedBeforeAfterProgram);
    return 1;
  }
  RunAfter();
  return 0;
}

}  // namespace qm
