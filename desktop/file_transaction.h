// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A set of file changes that happen together or not at all. Each file is
// remembered as it was before its first change; unless Commit() is called,
// the destructor puts every remembered file back (its old text and mode, or
// no file), last change first, and removes the folders the changes made.
// Used by the shell verb so that a failed install or uninstall leaves the
// registry and the desktop as they were.
// Not thread-safe; the caller holds the lock that guards the files.

#include <optional>
#include <string>
#include <vector>

namespace qm {

inline constexpr const char kCannotWriteFile[] = "Erreur : impossible d'écrire";
inline constexpr const char kCannotRemoveFile[] = "Erreur : impossible de supprimer";
inline constexpr const char kCannotReadFile[] = "Erreur : impossible de lire";
inline constexpr const char kDanglingLink[] = "Erreur : ce fichier est un lien vers un fichier absent";

class TFileTransaction {
 public:
  TFileTransaction() = default;
  ~TFileTransaction();
  TFileTransaction(const TFileTransaction&) = delete;
  TFileTransaction& operator=(const TFileTransaction&) = delete;

  // Notes the folders of `folder`'s path that do not exist yet: someone is
  // about to make them, and they count as made by this transaction.
  void ExpectFolders(const std::string& folder);
  // Remembers `path` as it is now (only its first state counts), for a
  // file that someone else is about to change. Raises qm::Exception when an
  // existing file cannot be read: it could not be put back.
  void Remember(const std::string& path);
  // Replaces the file's text in one step (mode as fs::ReplaceFileContents),
  // making its folders. Raises qm::Exception kCannotWriteFile " <path> : <reason>",
  // or kDanglingLink " : <path> -> <target>" for a link to no file, which
  // would put the file and its folders wherever it points.
  void Write(const std::string& path, const std::string& text, std::optional<unsigned> mode = std::nullopt);
  // Removes the file; a missing one is no change. Raises qm::Exception
  // "Cannot remove <path>: <reason>".
  void Remove(const std::string& path);
  // Keeps every change.
  void Commit() { saved_.clear(); committed_ = true; }

  // The folders noted as missing, deepest first, made or not yet.
  const std::vector<std::string>& FoldersToMake() const { return missingFolders_; }
  // Those of them that exist now.
  std::vector<std::string> MadeFolders() const;

 private:
  struct TSaved {
    std::string Path;
    std::optional<std::string> Text;  // none: there was no file
    unsigned Mode = 0644;
  };
  std::vector<TSaved> saved_;
  std::vector<std::string> missingFolders_;
  bool committed_ = false;
};

// Removes the folders of `folders` that are empty, in their order (deepest
// first makes a chain of empty folders go); returns those that stay.
std::vector<std::string> RemoveEmptyFolders(const std::vector<std::string>& folders);

}  // namespace qm
