#include "desktop/shell_verb.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "desktop/desktop_entry.h"
#include "desktop/file_manager_menus.h"
#include "desktop/file_transaction.h"
#include "platform/base/exception.h"
#include "platform/fs/atomic_replace.h"
#include "platform/registry/registry.h"

namespace qm {

namespace {

std::vector<std::string> WavMimeTypes() {
  std::vector<std::string> types;
  const std::string list = kWavMimeTypes;
  for (size_t start = 0, semi; (semi = list.find(';', start)) != std::string::npos; start = semi + 1)
    types.push_back(list.substr(start, semi - start));
  return types;
}

// Every file the verb puts on the desktop, for `programPath`.
std::vector<TDesktopFile> DesktopFiles(const TShellVerb& verb, const std::string& programPath) {
  return {OpenWithEntry(verb, programPath), DolphinServiceMenu(verb, programPath), NemoAction(verb, programPath)};
}

// Temporaries of sessions killed while saving; called under the lock that
// every install and uninstall takes.
void RemoveStaleTemporaries(const TRegistry& reg, const std::vector<TDesktopFile>& files) {
  fs::RemoveStaleTemporaries(reg.FileName());
  for (const auto& file : files) fs::RemoveStaleTemporaries(file.Path);
  fs::RemoveStaleTemporaries(MimeAppsListFileName());
  fs::RemoveStaleTemporaries(PinnedDefaultsFileName());
}

std::string ReadOrEmpty(const std::string& path) {
  std::optional<std::string> text;
  if (std::string reason = fs::ReadFileContents(path, text); !reason.empty())
    throw Exception(std::string("Cannot read ") + reason);
  return text.value_or(std::string());
}

// True when an "Open With" entry of another program of the suite remains.
bool OtherSuiteEntryInstalled(const TShellVerb& verb) {
  const std::string own = DesktopId(verb) + ".desktop";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ApplicationsFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name != own && name.starts_with(kDesktopIdPrefix) && name.ends_with(".desktop")) return true;
  }
  return false;
}

void WriteVerbKeys(TRegistry& reg, const TShellVerb& verb, const std::string& programPath) {
  reg.OpenKey(kWavExtensionKey, true);
  std::string className;
  try {
    className = reg.ReadString("");
  } catch (const ERegistryException&) {
    // A class name that cannot be read is replaced like a missing one.
  }
  const bool newClass = className.empty();
  if (newClass) {
    reg.WriteString("", kNewWavClassName);
    reg.WriteString(kContentTypeValue, kWavContentType);
    className = kNewWavClassName;
  }
  reg.CloseKey();

  reg.OpenKey(className, true);
  if (newClass) reg.WriteString("", kWavClassDescription);
  reg.OpenKey(kShellKey, true);
  reg.OpenKey(verb.Key, true);
  reg.WriteString("", verb.MenuText);
  reg.OpenKey(kCommandKey, true);
  reg.WriteString("", ShellVerbCommandLine(programPath));
  reg.CloseKey();
}

void DeleteVerbKeys(TRegistry& reg, const TShellVerb& verb) {
  // Without a class name there is no verb of ours to remove, so nothing
  // is created either: a missing key stays missing.
  std::string className;
  if (reg.OpenKey(kWavExtensionKey, false)) className = reg.ReadString("");
  reg.CloseKey();
  if (!className.empty() && reg.OpenKey(className, false) && reg.OpenKey(kShellKey, false)) reg.DeleteKey(verb.Key);
  reg.CloseKey();
}

}  // namespace

std::string ShellVerbCommandLine(const std::string& programPath) { return "\"" + programPath + "\" \"%1\""; }

std::string RunningProgramPath() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0 || static_cast<size_t>(n) == path.size())
    throw Exception(std::string("Cannot find the running program's path: ") + std::strerror(n < 0 ? errno : ENAMETOOLONG));
  path.resize(static_cast<size_t>(n));
  return path;
}

void RegisterShellVerb(const TShellVerb& verb) { RegisterShellVerb(verb, RunningProgramPath()); }

void RegisterShellVerb(const TShellVerb& verb, const std::string& programPath, const TDefaultsQuery& currentDefaults) {
  const std::vector<TDesktopFile> files = DesktopFiles(verb, programPath);
  {
    TRegistry reg;  // its lock guards every file below as well
    RemoveStaleTemporaries(reg, files);
    // Asked before our entry exists, so the answer is what opened WAV files
    // until now; an entry of the suite itself is never made the default.
    std::vector<TWavDefault> defaults;
    for (auto& d : currentDefaults(WavMimeTypes()))
      if (!d.DesktopId.starts_with(kDesktopIdPrefix) && d.DesktopId != verb.Key + ".desktop") defaults.push_back(d);

    // The default is pinned before our entry exists and the list of pins
    // before the pin, so that an install killed anywhere (no undo then)
    // never leaves our entry able to take WAV files over, nor a pin that
    // uninstall would not know.
    TFileTransaction transaction;
    std::vector<TWavDefault> added;
    const std::string mimeApps = ReadOrEmpty(MimeAppsListFileName());
    const std::string pinnedMimeApps = AddDefaultLines(mimeApps, defaults, added);
    if (!added.empty()) {
      std::vector<TWavDefault> pinned = ParsePinned(ReadOrEmpty(PinnedDefaultsFileName()));
      pinned.insert(pinned.end(), added.begin(), added.end());
      transaction.Write(PinnedDefaultsFileName(), FormatPinned(pinned));
      transaction.Write(MimeAppsListFileName(), pinnedMimeApps);
    }
    transaction.Remember(reg.FileName());
    WriteVerbKeys(reg, verb, programPath);
    for (const auto& file : files) transaction.Write(file.Path, file.Text, file.Mode);
    transaction.Remove(FormerEntryFileName(verb));
    transaction.Commit();
  }
  RefreshDesktopDatabase();
}

void UnregisterShellVerb(const TShellVerb& verb) {
  const std::vector<TDesktopFile> files = DesktopFiles(verb, "");
  {
    TRegistry reg;
    RemoveStaleTemporaries(reg, files);
    TFileTransaction transaction;
    transaction.Remember(reg.FileName());
    DeleteVerbKeys(reg, verb);
    for (const auto& file : files) transaction.Remove(file.Path);
    transaction.Remove(FormerEntryFileName(verb));

    // The defaults we pinned stay while another converter of the suite could
    // still take WAV files over.
    if (!OtherSuiteEntryInstalled(verb)) {
      const std::vector<TWavDefault> pinned = ParsePinned(ReadOrEmpty(PinnedDefaultsFileName()));
      const std::string mimeApps = ReadOrEmpty(MimeAppsListFileName());
      if (const std::string unpinned = RemoveDefaultLines(mimeApps, pinned); unpinned != mimeApps) {
        // A file left blank goes, unless it is a link someone keeps.
        const bool blank = unpinned.find_first_not_of(" \t\r\n") == std::string::npos;
        if (blank && fs::FinalLinkTarget(MimeAppsListFileName()) == MimeAppsListFileName())
          transaction.Remove(MimeAppsListFileName());
        else
          transaction.Write(MimeAppsListFileName(), unpinned);
      }
      transaction.Remove(PinnedDefaultsFileName());
    }
    transaction.Commit();
  }
  RefreshDesktopDatabase();
}

}  // namespace qm
