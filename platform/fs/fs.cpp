// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fs/fs.h"

#include "platform/fs/temporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace qm {

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace qm

namespace qm::fs {

namespace {

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, reporting the error a delayed write may only give here.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies all of `in` to `out`: in the kernel where the file systems allow it,
// else through a buffer.
bool CopyContent(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) return true;  // the file shrank while being copied
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
    return false;
  }
  // Sized to the file, up to 128 KiB (it stays in the cache), and not
  // zero-filled: copying many small files must not cost a large buffer each.
  size_t capacity = static_cast<size_t>(std::clamp<off_t>(size, 4096, 128 << 10));
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    ssize_t n = ::read(in, buffer.get(), capacity);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(out, buffer.get(), static_cast<size_t>(n))) return false;
  }
}

// An unnamed file can be given a name through /proc; where /proc is not
// mounted it could never be committed, so a hidden name is used instead.
bool CanLinkUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

constexpr int kNameAttempts = 100;

}  // namespace

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
// N when `path` is one of the names under which a process reaches its own
// descriptor N; -1 otherwise. Those names are links to whatever the
// descriptor holds (a pipe, a terminal, a file opened for appending), so
// they are taken by name, never looked through.
int DescriptorNamed(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return -1;
  const std::string name = absolute.lexically_normal().string();
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.rfind(folder, 0) != 0) continue;
    const std::string_view number = std::string_view(name).substr(folder.size());
    int n = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (error == std::errc() && end == number.data() + number.size() && !number.empty() && n >= 0) return n;
  }
  return -1;
}
}  // namespace

TOutputPlace OutputPlaceOf(const std::string& path, int* descriptor) {
  if (int n = DescriptorNamed(path); n >= 0) {
    if (descriptor) *descriptor = n;
    return TOutputPlace::Descriptor;
  }
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return TOutputPlace::NewFile;
  if (S_ISDIR(st.st_mode)) return TOutputPlace::Folder;
  if (S_ISBLK(st.st_mode)) return TOutputPlace::BlockDevice;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return TOutputPlace::Device;
  return TOutputPlace::NewFile;
}

int CreateReplacement(const std::string& path, std::string& tempName) {
  tempName.clear();
  struct stat st {};
  // A folder cannot be replaced by a file; say so before any work is done.
  if (path.empty() || (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    errno = path.empty() ? ENOENT : EISDIR;
    return -1;
  }
  // A device node replaced by a regular file breaks every user of it: a
  // device, a pipe or a socket is written through (OutputPlaceOf), a disk never.
  if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    errno = EEXIST;
    return -1;
  }
  // The new file takes the place of the old one, permissions included (a
  // read-only output stays read-only).
  std::optional<mode_t> keepMode;
  if (::stat(path.c_str(), &st) == 0) keepMode = st.st_mode & 07777;
  const std::string folder = FolderOf(path);
  // A run that was killed may have left a named temporary here.
  CleanFolderOnce(folder);
  int fd = -1;
  if (CanLinkUnnamedFiles()) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Only a file system without unnamed files falls back to a named one.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    // Locked now, so that the name it gets at the commit is never taken for a left-over.
    if (fd >= 0 && !LockTemporary(fd)) {
      ::close(fd);
      return -1;
    }
  }
  if (fd < 0) fd = CreateTemporaryBeside(path, tempName);
  if (fd < 0) return -1;
  if (keepMode && ::fchmod(fd, *keepMode) != 0) {
    int error = errno;
    ::close(fd);
    DiscardReplacement(tempName);
    errno = error;
    return -1;
  }
  return fd;
}

bool CommitReplacement(int fd, const std::string& tempName, const std::string& path) {
  std::string linked = tempName;
  if (linked.empty()) {
    // link() cannot replace a name, so the unnamed file first gets a hidden
    // name of its own, which the rename then moves over `path`.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts && linked.empty(); ++attempt) {
      std::string name = TemporaryNameBeside(path);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) linked = name;
      else if (errno != EEXIST) return false;
    }
    if (linked.empty()) return false;
  }
  // A node that appeared at the name meanwhile is not ours to replace.
  struct stat st {};
  int error = 0;
  if (::lstat(path.c_str(), &st) == 0 &&
      (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    error = EEXIST;
  else if (::rename(linked.c_str(), path.c_str()) == 0)
    return true;
  else
    error = errno;
  ::unlink(linked.c_str());
  errno = error;
  return false;
}

void DiscardReplacement(const std::string& tempName) {
  if (!tempName.empty()) ::unlink(tempName.c_str());
}

bool DeleteFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool RemoveDirectory(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool CopyFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  TFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string temp;
  TFd keeper(CreateTemporaryBeside(to, temp, 0600, false));
  if (!keeper.ok()) return false;
  TFd out(::open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  bool ok = out.ok() && CopyContent(in.get(), out.get(), st.st_size) && ::fchmod(out.get(), st.st_mode & 07777) == 0;
  ok = out.ok() && out.Close() && ok;
  if (ok && ::rename(temp.c_str(), to.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool RenameFile(const std::string& from, const std::string& to) {
  struct stat st {};
  // Only a regular file moves this way: a folder or a link would be moved
  // as such, where a copy takes a file's content.
  if (from.empty() || to.empty() || ::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace qm::fs
