// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fs/atomic_replace.h"

#include "platform/fs/temporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/base/system_error_text.h"

namespace qm::fs {

namespace {

// The reason reaches a person (an install, the registry file): French.
std::string Reason(const std::string& path, int error) { return path + " : " + SystemErrorText(error); }

// A bare name such as "a.txt" has an empty parent path; "." lets it be opened and joined like any
// other folder.
std::string FolderOrDot(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace

std::string MakeFolders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return folder + ": " + ec.message();
  return {};
}

// Follows one link per pass. A name that lstat cannot find ends the walk and is itself the answer,
// so a link to a file not made yet gives that file's name.
std::string FinalLinkTarget(const std::string& path) {
  std::string current = path;
  // The kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    // readlink does not report truncation: a completely filled buffer may hold only part of the
    // target, so the link is left unfollowed.
    if (n <= 0 || static_cast<size_t>(n) == target.size()) return current;
    target.resize(static_cast<size_t>(n));
    // With /a/b linking to "c", the next name is /a/c, whatever the current folder is.
    if (target[0] != '/') target = FolderOrDot(current) + "/" + target;
    current = target;
  }
  return current;
}

std::string DanglingLinkTarget(const std::string& path) {
  const std::string target = FinalLinkTarget(path);
  struct stat st {};
  if (target == path || ::lstat(target.c_str(), &st) == 0) return {};
  return target;
}

std::string ReplaceFileContents(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  // Renaming over a link would turn it into a file: the file it names is
  // the one to replace.
  const std::string target = FinalLinkTarget(path);
  const std::string folder = FolderOrDot(target);
  if (std::string reason = MakeFolders(folder); !reason.empty()) return reason;

  mode_t fileMode = 0644;
  struct stat st {};
  if (mode) fileMode = *mode;
  else if (::stat(target.c_str(), &st) == 0) fileMode = st.st_mode & 07777;

  std::string tempName;
  // Created with 0600, so the text is not readable by others before fchmod sets the final bits.
  // The writing goes through a second descriptor, which can be closed, and its error seen, while
  // `keeper` stays open.
  int keeper = CreateTemporaryBeside(target, tempName, 0600, false);
  if (keeper < 0) return Reason(folder, errno);
  int fd = ::open(tempName.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);

  int error = fd < 0 ? errno : 0;
  // A short write resumes at `done`; an interrupted one changes neither `done` nor `error` and is
  // tried again.
  for (size_t done = 0; done < text.size() && !error;) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  // Set after the writing, since a write may clear the set-user-ID and set-group-ID bits. Unlike a
  // mode given at creation, fchmod ignores the umask.
  if (!error && ::fchmod(fd, fileMode) != 0) error = errno;
  // The data must reach the disk before the rename, or a crash could leave the name on an empty or
  // partial file.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (fd >= 0 && ::close(fd) != 0 && !error) error = errno;
  // The lock that `keeper` holds keeps the temporary ours up to the rename.
  if (!error && ::rename(tempName.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(tempName.c_str());
  ::close(keeper);
  if (error) return Reason(path, error);
  return {};
}

std::string ReadFileContents(const std::string& path, std::optional<std::string>& contents) {
  contents.reset();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return Reason(path, errno);
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return Reason(path, error);
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Set only after a complete read: an empty file gives an empty string, a missing or failed one
  // std::nullopt.
  contents = std::move(text);
  return {};
}

std::optional<unsigned> PermissionBits(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Drops the file type: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

std::string RemoveFileIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
  return Reason(path, errno);
}

// Temporaries are made beside the link's final target, so that folder is cleaned, not the link's.
int RemoveStaleTemporaries(const std::string& path) { return CleanFolderOnce(FolderOrDot(FinalLinkTarget(path))); }

}  // namespace qm::fs
