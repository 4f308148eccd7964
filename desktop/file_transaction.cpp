#include "desktop/file_transaction.h"

#include "platform/base/exception.h"
#include "platform/fs/atomic_replace.h"

namespace qm {

TFileTransaction::~TFileTransaction() {
  // Best effort: a file that cannot be put back is left as the failed step
  // made it, and the error that started the undo is what gets reported.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->Text) fs::ReplaceFileContents(it->Path, *it->Text, it->Mode);
    else fs::RemoveFileIfPresent(it->Path);
  }
}

void TFileTransaction::Remember(const std::string& path) {
  // What is put back is the file a link names (as Write replaces it), so
  // that undoing never turns a link into a file or removes a link.
  const std::string target = fs::FinalLinkTarget(path);
  for (const auto& saved : saved_)
    if (saved.Path == target) return;
  TSaved saved{target, std::nullopt, 0644};
  if (std::string reason = fs::ReadFileContents(target, saved.Text); !reason.empty())
    throw Exception(std::string("Cannot read ") + reason);
  if (saved.Text) saved.Mode = fs::PermissionBits(target).value_or(0644);
  saved_.push_back(std::move(saved));
}

void TFileTransaction::Write(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  Remember(path);
  if (std::string reason = fs::ReplaceFileContents(path, text, mode); !reason.empty())
    throw Exception(std::string(kCannotWriteFile) + " " + reason);
}

void TFileTransaction::Remove(const std::string& path) {
  Remember(path);
  if (std::string reason = fs::RemoveFileIfPresent(path); !reason.empty())
    throw Exception(std::string(kCannotRemoveFile) + " " + reason);
}

}  // namespace qm
