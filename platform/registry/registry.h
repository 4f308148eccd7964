// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HKEY_CLASSES_ROOT, kept in a file of our own:
// ${XDG_DATA_HOME:-$HOME/.local/share}/quillmoor/HKEY_CLASSES_ROOT.reg, in the
// registry export format (reg_text.h).
//
// A TRegistry is one session of changes: it takes the lock on the
// registry's folder, reads the file whole, and holds the lock until it is
// destroyed, so the whole read-modify-write of one program is never
// interleaved with another's. Under the lock it first removes the temporary
// files that a session killed while saving left beside the file.
// Changes are made in memory; Save() writes them all in one atomic replace
// (platform/fs/atomic_replace.h), so the file never holds half a session, and
// a session dropped without Save() changes nothing. Saving edits the text
// rather than rewriting it (reg_text.h), and a registry file that is a
// symbolic link has the file it points to replaced; a link that points to no
// file is refused, so that nothing is made where it points. Use a TRegistry
// from one thread at a time.

#include <string>
#include <vector>

#include "platform/fs/folder_lock.h"
#include "platform/registry/reg_text.h"
#include "platform/registry/registry_error.h"

namespace qm {

// Fixed parts of the registry errors; the value, key or file and the
// system's reason complete them.
inline constexpr const char kRegCannotWriteValue[] = "Cannot write the registry value";
inline constexpr const char kRegCannotSaveKey[] = "Cannot save the registry key";
inline constexpr const char kRegNotAString[] = "is not a string";
inline constexpr const char kRegCannotRead[] = "Cannot read the registry file";
inline constexpr const char kRegKeyGone[] = "The open registry key no longer exists";
inline constexpr const char kRegDanglingLink[] = "Erreur : le registre est un lien vers un fichier absent";

// ${XDG_DATA_HOME}, or $HOME/.local/share when it is unset, empty or relative.
std::string DataHomeFolder();
// ${XDG_CONFIG_HOME}, or $HOME/.config likewise.
std::string ConfigHomeFolder();
// DataHomeFolder()/quillmoor/HKEY_CLASSES_ROOT.reg
std::string ClassesRootFileName();

class TRegistry {
 public:
  // Takes the lock and reads `fileName` (a missing file is an empty
  // registry). Raises ERegistryException naming the file when it exists but
  // cannot be read or is not in the export format (writing over it would
  // lose what it holds), or when it is a link to no file.
  explicit TRegistry(const std::string& fileName = ClassesRootFileName());
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Makes `key` the current key. A key starting with '\' is taken from the
  // root, any other from the current key (the root when none is open).
  // Missing keys are created when `canCreate`, else the result is false and
  // the current key is unchanged. Raises ERegistryException for an unusable
  // name (empty part, line break).
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey() { current_.clear(); }

  bool KeyExists(const std::string& key) const;  // resolved like OpenKey
  bool ValueExists(const std::string& name) const;
  // The string value `name` ("" for the default value) of the current key;
  // "" when the value is missing. Raises ERegistryException naming the value
  // when it has another type.
  std::string ReadString(const std::string& name) const;
  // Sets a string value of the current key. Raises ERegistryException
  // naming the value when it holds a line break, which the file cannot keep.
  void WriteString(const std::string& name, const std::string& value);
  // Deletes `key` (resolved like OpenKey) with all its subkeys. False when
  // it did not exist. After deleting the current key (or one above it), only
  // OpenKey and CloseKey work until another is open.
  bool DeleteKey(const std::string& key);

  // Writes the session's changes, if any, in one atomic replace. Raises
  // ERegistryException naming the first value written (the first key made
  // or deleted when none was) when the file cannot be written; the file is
  // then unchanged.
  void Save();
  // The text Save() would write.
  std::string Text() const { return tree_.Format(); }
  // True when the session changed something that Save() would write.
  bool Changed() const { return !firstChange_.empty(); }

  // Names of the current key's subkeys and values ("" for the default one).
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;

  // Full name of the current key, "HKEY_CLASSES_ROOT\..."; the root's when
  // no key is open.
  std::string CurrentPath() const { return JoinKeyPath(current_); }
  const std::string& FileName() const { return fileName_; }

 private:
  TRegTree::TPath Resolve(const std::string& key) const;
  const TRegKey& CurrentKey() const;
  // Notes a change for Save's error: a value (or a key) and its name.
  void NoteChange(bool value, std::string what);

  std::string fileName_;
  fs::TFolderLock lock_;
  TRegTree tree_;
  TRegTree::TPath current_;
  std::string firstChange_;  // empty: nothing to save
  bool firstIsValue_ = false;
};

}  // namespace qm
