// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shell_verb.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "desktop/desktop_entry.h"
#include "desktop/file_manager_menus.h"
#include "desktop/file_transaction.h"
#include "desktop/former_defaults.h"
#include "desktop/thunar_actions.h"
#include "platform/base/exception.h"
#include "platform/dynlib/dynlib.h"
#include "platform/fs/atomic_replace.h"
#include "platform/fs/temporary.h"
#include "platform/registry/registry.h"

namespace qm {

namespace {

// Every file of its own that the verb puts on the desktop, for `programPath`.
std::vector<TDesktopFile> DesktopFiles(const TShellVerb& verb, const std::string& programPath) {
  return {ProgramEntry(verb, programPath), DolphinServiceMenu(verb, programPath), NemoAction(verb, programPath),
          NautilusScript(verb, programPath), FileManagerAction(verb, programPath)};
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The folders that installs of the suite made, one per line, so that the
// last uninstall removes them once they are empty, and no folder of the
// user's.
std::string MadeFoldersFileName() { return DataHomeFolder() + "/quillmoor/folders-made.list"; }

std::string ReadOrEmpty(const std::string& path) {
  std::optional<std::string> text;
  if (std::string reason = fs::ReadFileContents(path, text); !reason.empty())
    throw Exception(std::string(kCannotReadFile) + " " + reason);
  return text.value_or(std::string());
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = ReadOrEmpty(path);
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    if (nl > start) lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Temporaries of sessions killed while saving; called under the lock that
// every install and uninstall takes (the registry's own are its business).
void RemoveStaleTemporaries(const std::vector<TDesktopFile>& files) {
  for (const auto& file : files) fs::RemoveStaleTemporaries(file.Path);
  fs::RemoveStaleTemporaries(ThunarActionsFileName());
  fs::RemoveStaleTemporaries(MadeFoldersFileName());
}

// True when a desktop entry of another program of the suite still lists MIME
// types (an install of an earlier version): the defaults pinned for it must
// stay.
bool OtherSuiteEntryListsMimeTypes(const TShellVerb& verb) {
  const std::string own = DesktopId(verb) + ".desktop";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ApplicationsFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name != own && name.starts_with(kDesktopIdPrefix) && name.ends_with(".desktop") &&
        ListsMimeTypes(ReadOrEmpty(entry.path().string())))
      return true;
  }
  return false;
}

// Takes back what earlier versions left: their entry under the verb key's
// name, the registry's lock file, and the WAV defaults they pinned (once no
// entry of the suite lists MIME types any more). True when an entry that
// listed MIME types goes, so that the desktop's cache must forget it.
bool RemoveFormerState(TFileTransaction& transaction, const TShellVerb& verb, const std::string& registryFile) {
  const std::string entry = ProgramEntry(verb, "").Path;
  const bool listed = ListsMimeTypes(ReadOrEmpty(entry)) || ListsMimeTypes(ReadOrEmpty(FormerEntryFileName(verb)));
  transaction.Remove(FormerEntryFileName(verb));
  transaction.Remove(registryFile + ".lock");
  if (OtherSuiteEntryListsMimeTypes(verb)) return listed;
  const std::string pinsFile = PinnedDefaultsFileName();
  const std::vector<TWavDefault> pinned = ParsePinned(ReadOrEmpty(pinsFile));
  if (!pinned.empty()) {
    fs::RemoveStaleTemporaries(MimeAppsListFileName());
    const std::string mimeApps = ReadOrEmpty(MimeAppsListFileName());
    if (const std::string unpinned = RemoveDefaultLines(mimeApps, pinned); unpinned != mimeApps) {
      // A file left blank goes, unless it is a link someone keeps.
      const bool blank = unpinned.find_first_not_of(" \t\r\n") == std::string::npos;
      if (blank && fs::FinalLinkTarget(MimeAppsListFileName()) == MimeAppsListFileName())
        transaction.Remove(MimeAppsListFileName());
      else
        transaction.Write(MimeAppsListFileName(), unpinned);
    }
  }
  transaction.Remove(pinsFile);
  return listed;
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
  // Without a class name there is no class key to work on, so nothing is
  // created either: a missing key stays missing. With one, the class key
  // and its "Shell" key are opened as registration opens them, made when
  // missing.
  std::string className;
  if (reg.OpenKey(kWavExtensionKey, false)) className = reg.ReadString("");
  reg.CloseKey();
  if (!className.empty()) {
    reg.OpenKey(className, true);
    reg.OpenKey(kShellKey, true);
    reg.DeleteKey(verb.Key);
  }
  reg.CloseKey();
}

// The folders listed as made by installs, with `made`, deepest first.
std::vector<std::string> FoldersMadeSoFar(const std::vector<std::string>& made) {
  std::vector<std::string> folders = ReadLines(MadeFoldersFileName());
  for (const auto& folder : made)
    if (folder.find('\n') == std::string::npos) folders.push_back(folder);
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

// After an uninstall: removes the folders that installs made and that are
// empty now. The list itself lies in one of them, so it goes last, once
// every other folder of it has gone; until then it lists those that stay.
void RemoveMadeFolders(const std::vector<std::string>& madeNow) {
  const std::vector<std::string> folders = FoldersMadeSoFar(madeNow);
  if (folders.empty()) return;
  const std::string listFolder = FolderOf(MadeFoldersFileName());
  auto holdsList = [&](const std::string& folder) {
    return listFolder == folder || listFolder.starts_with(folder + "/");
  };
  std::vector<std::string> others, aboveList;
  for (const auto& folder : folders) (holdsList(folder) ? aboveList : others).push_back(folder);
  std::vector<std::string> kept = RemoveEmptyFolders(others);
  if (kept.empty()) {
    fs::RemoveFileIfPresent(MadeFoldersFileName());
    RemoveEmptyFolders(aboveList);
  } else {
    kept.insert(kept.end(), aboveList.begin(), aboveList.end());
    fs::ReplaceFileContents(MadeFoldersFileName(), JoinLines(kept));
  }
}

// The registry text that a registration leaves in an empty registry once its
// verb is removed: uninstall removes a file that holds only this.
std::string EmptyVerbRegistryText() {
  TRegTree tree;
  tree.Create({kWavExtensionKey}).Values = {{"", true, kNewWavClassName}, {kContentTypeValue, true, kWavContentType}};
  tree.Create({kNewWavClassName}).Values = {{"", true, kWavClassDescription}};
  tree.Create({kNewWavClassName, kShellKey});
  return tree.Format();
}

}  // namespace

std::string ShellVerbCommandLine(const std::string& programPath) { return "\"" + programPath + "\" \"%1\""; }

std::string RunningProgramPath() {
  std::string path = RunningProgramFile();
  if (path.empty()) throw Exception(std::string("Erreur : chemin du programme introuvable : ") + kProgramFolderUnknown);
  return path;
}

void RegisterShellVerb(const TShellVerb& verb) { RegisterShellVerb(verb, RunningProgramPath()); }

void RegisterShellVerb(const TShellVerb& verb, const std::string& programPath) {
  const std::vector<TDesktopFile> files = DesktopFiles(verb, programPath);
  bool refresh = false;
  {
    TFileTransaction transaction;  // undone after the lock is released
    transaction.ExpectFolders(FolderOf(ClassesRootFileName()));
    // The registry's folder is the first to be made (by its lock) and holds
    // the list of folders made: it appears already listing itself and the
    // folders above it, so that an install killed at any point leaves no
    // folder the next uninstall would not know.
    if (const std::vector<std::string> made = transaction.FoldersToMake(); !made.empty()) {
      transaction.Remember(MadeFoldersFileName());
      // When they cannot be made, the registry fails to save there and
      // reports it in its own words.
      bool madeHere = false;
      fs::MakeFoldersHolding(FolderOf(MadeFoldersFileName()), std::filesystem::path(MadeFoldersFileName()).filename(),
                             JoinLines(FoldersMadeSoFar(made)), madeHere);
    }
    TRegistry reg;  // its lock guards every file below as well
    RemoveStaleTemporaries(files);
    refresh = RemoveFormerState(transaction, verb, reg.FileName());

    WriteVerbKeys(reg, verb, programPath);
    transaction.Remember(reg.FileName());
    reg.Save();

    // The folders about to be made are listed before they are, so that an
    // install killed on the way leaves none that uninstall would not know.
    const std::string thunar = ThunarActionsFileName();
    for (const auto& file : files) transaction.ExpectFolders(FolderOf(file.Path));
    transaction.ExpectFolders(FolderOf(thunar));
    if (const std::vector<std::string> made = transaction.FoldersToMake(); !made.empty())
      transaction.Write(MadeFoldersFileName(), JoinLines(FoldersMadeSoFar(made)));
    for (const auto& file : files) transaction.Write(file.Path, file.Text, file.Mode);
    transaction.Write(thunar, WithThunarAction(ReadOrEmpty(thunar), verb, ThunarAction(verb, programPath), thunar));
    transaction.Commit();
  }
  if (refresh) RefreshDesktopDatabase();
}

void UnregisterShellVerb(const TShellVerb& verb) {
  const std::vector<TDesktopFile> files = DesktopFiles(verb, "");
  bool refresh = false;
  {
    TFileTransaction transaction;
    transaction.ExpectFolders(FolderOf(ClassesRootFileName()));
    // What an install killed while it made the registry's folder left.
    fs::RemoveAbandonedTemporariesAbove(FolderOf(ClassesRootFileName()));
    TRegistry reg;
    RemoveStaleTemporaries(files);
    refresh = RemoveFormerState(transaction, verb, reg.FileName());

    DeleteVerbKeys(reg, verb);
    transaction.Remember(reg.FileName());
    // A registry that holds nothing but what registering wrote into an empty
    // one was made by the install: it goes, unless it is a link someone keeps.
    // (Asked of the root's keys first: formatting a large file twice costs.)
    if (reg.GetKeyNames().size() == 2 && reg.Text() == EmptyVerbRegistryText() &&
        fs::FinalLinkTarget(reg.FileName()) == reg.FileName())
      transaction.Remove(reg.FileName());
    else
      reg.Save();
    for (const auto& file : files) transaction.Remove(file.Path);
    const std::string thunar = ThunarActionsFileName();
    const std::string actions = ReadOrEmpty(thunar);
    if (const std::string without = WithoutThunarAction(actions, verb); without != actions) {
      if (without == EmptyThunarActions()) transaction.Remove(thunar);
      else transaction.Write(thunar, without);
    }
    transaction.Commit();
    RemoveMadeFolders(transaction.MadeFolders());
  }
  if (refresh) RefreshDesktopDatabase();
}

}  // namespace qm
