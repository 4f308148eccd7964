// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/fs/atomic_replace.h"

namespace qm {

namespace {

std::string ValueLabel(const std::string& name) { return name.empty() ? "(default)" : "\"" + name + "\""; }

std::string ReadWholeFile(const std::string& fileName) {
  std::optional<std::string> text;
  if (std::string reason = fs::ReadFileContents(fileName, text); !reason.empty())
    throw ERegistryException(std::string(kRegCannotRead) + " " + reason);
  return text.value_or(std::string());  // no registry yet
}

std::string FolderOf(const std::string& fileName) {
  std::string folder = std::filesystem::path(fileName).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The lock is on the registry's folder, made first so that the very first
// registration is serialised too. A link that points to no file is refused
// before that: following it would make folders and a file wherever it
// points.
std::string LockedFolder(const std::string& fileName) {
  if (const std::string target = fs::DanglingLinkTarget(fileName); !target.empty())
    throw ERegistryException(std::string(kRegDanglingLink) + " : " + fileName + " -> " + target);
  return FolderOf(fileName);
}

// Runs under the lock, before the file is read: a temporary file beside it
// can only be left by a session that was killed while saving.
const std::string& WithoutStaleTemporaries(const std::string& fileName) {
  fs::RemoveStaleTemporaries(fileName);
  return fileName;
}

// $VARIABLE when it is an absolute path, else $HOME/underHome (the account's
// home when HOME is unset).
std::string UserFolder(const char* variable, const char* underHome) {
  const char* xdg = std::getenv(variable);
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? home : "";
  if (base.empty())
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) base = pw->pw_dir;
  return base + "/" + underHome;
}

}  // namespace

std::string DataHomeFolder() { return UserFolder("XDG_DATA_HOME", ".local/share"); }

std::string ConfigHomeFolder() { return UserFolder("XDG_CONFIG_HOME", ".config"); }

std::string ClassesRootFileName() { return DataHomeFolder() + "/quillmoor/" + kClassesRootName + ".reg"; }

TRegistry::TRegistry(const std::string& fileName)
    : fileName_(fileName),
      lock_(LockedFolder(fileName)),
      tree_(TRegTree::Parse(ReadWholeFile(WithoutStaleTemporaries(fileName)), fileName)) {}

TRegistry::~TRegistry() = default;

TRegTree::TPath TRegistry::Resolve(const std::string& key) const {
  if (!key.empty() && key[0] == '\\') return SplitKeyPath(key.substr(1));
  TRegTree::TPath path = current_;
  for (auto& name : SplitKeyPath(key)) path.push_back(std::move(name));
  return path;
}

const TRegKey& TRegistry::CurrentKey() const {
  const TRegKey* key = tree_.Find(current_);
  if (!key) throw ERegistryException(kRegKeyGone);  // DeleteKey removed it or a key above it
  return *key;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  TRegTree::TPath path = Resolve(key);
  const TRegKey* found = tree_.Find(path);
  if (!found) {
    if (!canCreate) return false;
    found = &tree_.Create(path);
    NoteChange(false, JoinKeyPath(KeyPath(*found)));
  }
  current_ = KeyPath(*found);  // the names in the case they were created with
  return true;
}

bool TRegistry::KeyExists(const std::string& key) const { return tree_.Find(Resolve(key)) != nullptr; }

bool TRegistry::ValueExists(const std::string& name) const { return FindValue(CurrentKey(), name) != nullptr; }

std::string TRegistry::ReadString(const std::string& name) const {
  const TRegValue* value = FindValue(CurrentKey(), name);
  if (!value) return {};
  if (!value->IsString)
    throw ERegistryException("The registry value " + ValueLabel(name) + " of " + CurrentPath() + " " + kRegNotAString);
  return value->Data;
}

void TRegistry::WriteString(const std::string& name, const std::string& data) {
  if (name.find_first_of("\r\n") != std::string::npos || data.find_first_of("\r\n") != std::string::npos)
    throw ERegistryException(std::string(kRegCannotWriteValue) + " " + ValueLabel(name) + " of " + CurrentPath() +
                             ": a line break cannot be kept in the registry file");
  CurrentKey();  // raises when it was deleted
  TRegKey& key = *tree_.Find(current_);
  if (TRegValue* value = FindValue(key, name)) {
    if (value->IsString && value->Data == data) return;
    value->IsString = true;
    value->Data = data;
  } else {
    key.Values.push_back({name, true, data});
  }
  NoteChange(true, ValueLabel(name) + " of " + CurrentPath());
}

bool TRegistry::DeleteKey(const std::string& key) {
  TRegTree::TPath path = Resolve(key);
  if (!tree_.Delete(path)) return false;
  NoteChange(false, JoinKeyPath(path) + " (deleting it)");
  return true;
}

void TRegistry::NoteChange(bool value, std::string what) {
  // The first value written names a failed save, as the value the file
  // refused; a session that wrote none names its first key.
  if (firstChange_.empty() || (value && !firstIsValue_)) {
    firstIsValue_ = value;
    firstChange_ = std::move(what);
  }
}

void TRegistry::Save() {
  if (firstChange_.empty()) return;
  if (std::string reason = fs::ReplaceFileContents(fileName_, tree_.Format()); !reason.empty())
    throw ERegistryException(std::string(firstIsValue_ ? kRegCannotWriteValue : kRegCannotSaveKey) + " " + firstChange_ + ": " + reason);
  firstChange_.clear();
  firstIsValue_ = false;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  CurrentKey();
  return tree_.SubKeyNames(current_);
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  for (const auto& value : CurrentKey().Values) names.push_back(value.Name);
  return names;
}

}  // namespace qm
