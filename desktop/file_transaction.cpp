// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/file_transaction.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/exception.h"
#include "platform/fs/atomic_replace.h"

namespace qm {

namespace {

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Deepest first, each once.
void SortDeepestFirst(std::vector<std::string>& folders) {
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
}

}  // namespace

std::vector<std::string> RemoveEmptyFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> kept;
  for (const auto& folder : folders)
    if (::rmdir(folder.c_str()) != 0 && IsFolder(folder)) kept.push_back(folder);
  return kept;
}

TFileTransaction::~TFileTransaction() {
  if (committed_) return;
  // Best effort: a file that cannot be put back is left as the failed step
  // made it, and the error that started the undo is what gets reported.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->Text) fs::ReplaceFileContents(it->Path, *it->Text, it->Mode);
    else fs::RemoveFileIfPresent(it->Path);
  }
  RemoveEmptyFolders(MadeFolders());
}

void TFileTransaction::ExpectFolders(const std::string& folder) {
  for (std::filesystem::path p = std::filesystem::path(folder).lexically_normal(); !p.empty() && p != p.parent_path();
       p = p.parent_path()) {
    std::string name = p.string();
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (IsFolder(name)) break;
    missingFolders_.push_back(name);
  }
  SortDeepestFirst(missingFolders_);
}

std::vector<std::string> TFileTransaction::MadeFolders() const {
  std::vector<std::string> made;
  for (const auto& folder : missingFolders_)
    if (IsFolder(folder)) made.push_back(folder);
  return made;
}

void TFileTransaction::Remember(const std::string& path) {
  // What is put back is the file a link names (as Write replaces it), so
  // that undoing never turns a link into a file or removes a link.
  const std::string target = fs::FinalLinkTarget(path);
  for (const auto& saved : saved_)
    if (saved.Path == target) return;
  TSaved saved{target, std::nullopt, 0644};
  if (std::string reason = fs::ReadFileContents(target, saved.Text); !reason.empty())
    throw Exception(std::string(kCannotReadFile) + " " + reason);
  if (saved.Text) saved.Mode = fs::PermissionBits(target).value_or(0644);
  saved_.push_back(std::move(saved));
}

void TFileTransaction::Write(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  if (const std::string target = fs::DanglingLinkTarget(path); !target.empty())
    throw Exception(std::string(kDanglingLink) + " : " + path + " -> " + target);
  Remember(path);
  ExpectFolders(std::filesystem::path(fs::FinalLinkTarget(path)).parent_path().string());
  if (std::string reason = fs::ReplaceFileContents(path, text, mode); !reason.empty())
    throw Exception(std::string(kCannotWriteFile) + " " + reason);
}

void TFileTransaction::Remove(const std::string& path) {
  Remember(path);
  if (std::string reason = fs::RemoveFileIfPresent(path); !reason.empty())
    throw Exception(std::string(kCannotRemoveFile) + " " + reason);
}

}  // namespace qm
