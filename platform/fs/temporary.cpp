// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fs/temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/fs/atomic_replace.h"
#include "platform/fs/fs.h"

namespace qm::fs {

namespace {

constexpr std::string_view kPrefix = ".qm-tmp.";
constexpr size_t kRandomChars = 6;
// A file name holds at most 255 bytes; the prefix, the dot and the random
// part take 15 of them.
constexpr size_t kMaxNamePart = 255 - kPrefix.size() - 1 - kRandomChars;
constexpr int kNameAttempts = 100;

bool IsRandomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name refers to the file open at `fd` (it was not removed or replaced
// between the open and now).
bool NameIsFile(const std::string& name, int fd) {
  struct stat byFd {}, byName {};
  return ::fstat(fd, &byFd) == 0 && byFd.st_nlink > 0 && ::lstat(name.c_str(), &byName) == 0 &&
         byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

// Removes `path` when it is a temporary nobody holds. A maker that created
// it but has not locked it yet sees, once it locks, that its name is gone
// and makes another.
bool RemoveIfAbandoned(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && NameIsFile(path, fd)) {
    std::error_code ec;
    if (S_ISREG(st.st_mode)) removed = ::unlink(path.c_str()) == 0;
    else if (S_ISDIR(st.st_mode)) removed = std::filesystem::remove_all(path, ec) > 0 && !ec;
  }
  ::close(fd);
  return removed;
}

// The missing folders of `folder`'s path, deepest first, and the folder
// above the shallowest of them, which exists.
std::vector<std::string> MissingFolders(const std::string& folder, std::string& above) {
  std::vector<std::string> names;
  std::filesystem::path p = std::filesystem::path(folder).lexically_normal();
  while (!p.empty() && p.has_filename() && !IsFolder(p.string())) {
    names.push_back(p.filename().string());
    p = p.parent_path();
  }
  above = p.empty() ? "." : p.string();
  return names;
}

}  // namespace

bool IsTemporaryName(std::string_view fileName) {
  if (fileName.size() < kPrefix.size() + 1 + kRandomChars || !fileName.starts_with(kPrefix)) return false;
  std::string_view tail = fileName.substr(fileName.size() - kRandomChars - 1);
  if (tail[0] != '.') return false;
  for (char c : tail.substr(1))
    if (!IsRandomChar(c)) return false;
  return true;
}

std::string TemporaryNameBeside(const std::string& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string base = path.substr(path.rfind('/') + 1).substr(0, kMaxNamePart);
  std::string name = FolderOf(path) + "/" + std::string(kPrefix) + base + ".";
  for (size_t i = 0; i < kRandomChars; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

bool LockTemporary(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

int CreateTemporaryBeside(const std::string& path, std::string& tempName, mode_t mode, bool writable) {
  tempName.clear();
  CleanFolderOnce(FolderOf(path));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = TemporaryNameBeside(path);
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // A cleaner may have taken the new file for a left-over before it was
    // locked: then the name is gone (or locked by the cleaner) and another
    // name is tried.
    if (LockTemporary(fd) && NameIsFile(name, fd)) {
      tempName = std::move(name);
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

namespace {
// A new temporary folder beside `path`, locked: its descriptor, or -1 with errno set.
int CreateTemporaryFolderBeside(const std::string& path, std::string& tempName) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = TemporaryNameBeside(path);
    if (::mkdir(name.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // As for a file: a cleaner may have taken it for a left-over first.
    if (fd >= 0 && LockTemporary(fd) && NameIsFile(name, fd)) {
      tempName = std::move(name);
      return fd;
    }
    if (fd >= 0) ::close(fd);
  }
  errno = EEXIST;
  return -1;
}
}  // namespace

THoldingFolder::~THoldingFolder() {
  // Its files went with their streams; anything left is dropped with it.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  ::close(fd_);
}

std::string THoldingFolder::NewName() { return path_ + "/" + std::to_string(++next_); }

std::shared_ptr<THoldingFolder> HoldingFolderIn(const std::string& folder) {
  static std::mutex guard;  // guards folders
  static std::map<std::string, std::weak_ptr<THoldingFolder>> folders;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  const std::string key = ec ? folder : absolute.lexically_normal().string();
  std::lock_guard lock(guard);
  if (auto held = folders[key].lock()) return held;
  CleanFolderOnce(folder);
  std::string name;
  const int fd = CreateTemporaryFolderBeside(folder + "/held", name);
  if (fd < 0) return nullptr;
  std::shared_ptr<THoldingFolder> held(new THoldingFolder(std::move(name), fd));
  folders[key] = held;
  return held;
}

std::string MakeFoldersHolding(const std::string& folder, const std::string& fileName, const std::string& text,
                               bool& made) {
  made = false;
  std::string above;
  const std::vector<std::string> names = MissingFolders(folder, above);
  if (names.empty()) return {};
  RemoveAbandonedTemporaries(above);
  const std::string first = above + "/" + names.back();
  std::string tempName;
  const int fd = CreateTemporaryFolderBeside(first, tempName);
  if (fd < 0) return above + ": " + std::strerror(errno);
  std::string inner = tempName;
  std::string reason;
  for (size_t i = names.size() - 1; i-- > 0 && reason.empty();) {
    inner += "/" + names[i];
    if (::mkdir(inner.c_str(), 0777) != 0) reason = inner + ": " + std::strerror(errno);
  }
  if (reason.empty()) reason = ReplaceFileContents(inner + "/" + fileName, text);
  if (reason.empty() && ::rename(tempName.c_str(), first.c_str()) == 0) made = true;
  else if (reason.empty() && errno != EEXIST && errno != ENOTEMPTY) reason = first + ": " + std::strerror(errno);
  std::error_code ec;
  if (!made) std::filesystem::remove_all(tempName, ec);  // failed, or another process made them meanwhile
  ::close(fd);
  return reason;
}

int RemoveAbandonedTemporariesAbove(const std::string& folder) {
  std::string above;
  MissingFolders(folder, above);
  return RemoveAbandonedTemporaries(above);
}

int RemoveAbandonedTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    if (RemoveIfAbandoned(folder + "/" + entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

int CleanFolderOnce(const std::string& folder) {
  // Keyed by name, not by inode: a folder removed and made again (a test's
  // temporary folder) may get the inode of one already looked through. The
  // name is made absolute, so "." after a change of folder is another one.
  static std::mutex cleanedGuard;
  static std::set<std::string> cleaned;
  if (folder.empty()) return 0;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  {
    std::lock_guard lock(cleanedGuard);
    if (!cleaned.insert(ec ? folder : absolute.lexically_normal().string()).second) return 0;
  }
  return RemoveAbandonedTemporaries(folder);
}

}  // namespace qm::fs
