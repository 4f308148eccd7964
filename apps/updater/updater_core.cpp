#include "apps/updater/updater_core.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/streams/streams.h"

namespace qm {

namespace {

bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Anything at all has this name (a dangling link too).
bool NameExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

TUpdaterCore::TUpdaterCore(std::vector<std::string> args) : args_(std::move(args)) {}

void TUpdaterCore::Report(const std::string& subject, const std::string& text) {
  if (OnReport) OnReport(subject, text);
}

bool TUpdaterCore::LocateManifest() {
  manifestPath_.clear();
  std::vector<std::string> candidates;
  if (!args_.empty()) candidates.push_back(args_[0]);
  candidates.push_back(kManifestName);
  candidates.push_back(kUpdateFolderManifest);
  for (const std::string& c : candidates)
    if (!HoldsNul(c) && FileExists(c)) manifestPath_ = c;
  return !manifestPath_.empty();
}

bool TUpdaterCore::LoadManifest(TSimpleXML& document) {
  manifest_ = {};
  if (!LocateManifest()) return false;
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

void TUpdaterCore::RunBefore() { RunNamedProgram(manifest_.ExecuteBefore, "ExecuteBefore", kBeforeUpdateError); }

void TUpdaterCore::RunAfter() { RunNamedProgram(manifest_.Execute, "Execute", kAfterUpdateError); }

void TUpdaterCore::RunNamedProgram(const std::optional<std::string>& value, const char* element,
                                   const char* errorPrefix) {
  if (!value) {
    if (OnMessage) OnMessage(errorPrefix + MissingElement(std::string("Application/") + element));
    return;
  }
  if (value->empty()) return;
  if (HoldsNul(*value)) {
    Report(*value, sxe::FormatXmlError(kCouldNotStart, kNulInPath));
    return;
  }
  if (!FileExists(*value)) {
    Report(*value, sxe::FormatXmlError(kCouldNotStart, kProgramNotFound));
    return;
  }
  RunAndWait(*value);
}

bool TUpdaterCore::Stopping() {
  if (!stoppedBy_ && PendingSignal) stoppedBy_ = PendingSignal();
  return stoppedBy_ != 0;
}

bool TUpdaterCore::MovedEarlier(int index, const TManifestEntry& entry) const {
  // The origin goes only once the destination holds the new content.
  return journal_.Begun(index) && !NameExists(*entry.Origine) && FileExists(*entry.Destination);
}

void TUpdaterCore::RemoveStaleCopies() const {
  for (const TManifestEntry& entry : manifest_.Files) {
    if (!entry.Destination || entry.Destination->empty() || HoldsNul(*entry.Destination)) continue;
    fs::RemoveStaleCopies(*entry.Destination);
  }
}

bool TUpdaterCore::MoveAllFiles() {
  if (!manifest_.HasFiles) {
    Report(manifestPath_, MissingElement("Files"));
    return false;
  }
  journal_.Open(manifestPath_);
  if (journal_.Found()) RemoveStaleCopies();
  const int count = static_cast<int>(manifest_.Files.size());
  if (OnProgress) OnProgress(0, count);
  for (int i = 0; i < count; ++i) {
    const TManifestEntry& entry = manifest_.Files[static_cast<size_t>(i)];
    // An incomplete entry stops the step before it counts.
    if (!entry.Destination || !entry.Origine) {
      Report(manifestPath_, MissingElement(entry.PathOf(entry.Destination ? "Origine" : "Destination")));
      return false;
    }
    bool moved = MovedEarlier(i, entry);
    if (!moved) {
      journal_.Begin(i);  // without a journal the update goes on all the same
      moved = MoveFile(*entry.Origine, *entry.Destination);
    }
    if (OnProgress) OnProgress(i + 1, count);
    if (!moved) return false;
    if (Stopping()) {
      Report(manifestPath_, sxe::FormatXmlError(kStoppedDuringMoves, std::to_string(i + 1), std::to_string(count)));
      return false;
    }
  }
  fs::DeleteFile(manifestPath_);
  journal_.Remove();
  fs::RemoveDirectory(kUpdateFolder);
  return true;
}

bool TUpdaterCore::MoveFile(const std::string& origin, const std::string& destination) {
  if (HoldsNul(origin) || HoldsNul(destination)) {
    Report(origin, sxe::FormatXmlError(kCouldNotMove, destination, kNulInPath));
    return false;
  }
  // The destination is not deleted first: a failed copy must leave it whole.
  int copyErrno = 0;
  for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
    if (fs::RenameFile(origin, destination)) return true;
    errno = 0;
    if (fs::CopyFile(origin, destination)) {
      fs::DeleteFile(origin);  // a copy that stays behind is harmless
      return true;
    }
    copyErrno = errno;
    fs::Sleep(CopyPauseMs);
  }
  Report(origin, sxe::FormatXmlError(kCouldNotMove, destination, WhyNotMoved(origin, copyErrno)));
  return false;
}

std::string TUpdaterCore::WhyNotMoved(const std::string& origin, int copyErrno) const {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(origin, ec);
  if (ec) return ec.message();
  if (!std::filesystem::is_regular_file(st)) return kNotARegularFile;
  return copyErrno ? std::strerror(copyErrno) : "copy failed";
}

bool TUpdaterCore::RunAndWait(const std::string& commandLine) {
  TProcess process;
  if (!process.Start(commandLine)) {
    Report(commandLine, sxe::FormatXmlError(kCouldNotStart, std::strerror(process.StartError())));
    return false;
  }
  process.Wait(PendingSignal);
  return true;
}

int TUpdaterCore::Apply(TSimpleXML& document) {
  if (Stopping()) return 1;
  bool located = LocateManifest();
  if (!LoadManifest(document)) return located ? 1 : 0;  // no manifest: nothing to update
  RunBefore();
  if (Stopping()) {
    Report(manifestPath_, kStoppedBeforeMoves);
    return 1;
  }
  if (!MoveAllFiles()) return 1;
  // Stopped once the files are in place: the after-update program is not started.
  if (Stopping()) return 1;
  RunAfter();
  return 0;
}

}  // namespace qm
