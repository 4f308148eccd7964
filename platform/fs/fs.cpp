#include "platform/fs/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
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

// A hidden name beside `path` that nothing has yet: ".NAME." and six random
// letters. The caller creates it exclusively and tries again on EEXIST.
std::string HiddenNameBeside(const std::string& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string base = path.substr(path.rfind('/') + 1);
  std::string name = FolderOf(path) + "/." + base + ".";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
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

int CreateReplacement(const std::string& path, std::string& tempName) {
  tempName.clear();
  struct stat st {};
  // A folder cannot be replaced by a file; say so before any work is done.
  if (path.empty() || (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    errno = path.empty() ? ENOENT : EISDIR;
    return -1;
  }
  const std::string folder = FolderOf(path);
  if (CanLinkUnnamedFiles()) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // Only a file system without unnamed files falls back to a hidden name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = HiddenNameBeside(path);
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      tempName = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool CommitReplacement(int fd, const std::string& tempName, const std::string& path) {
  std::string linked = tempName;
  if (linked.empty()) {
    // link() cannot replace a name, so the unnamed file first gets a hidden
    // name of its own, which the rename then moves over `path`.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts && linked.empty(); ++attempt) {
      std::string name = HiddenNameBeside(path);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) linked = name;
      else if (errno != EEXIST) return false;
    }
    if (linked.empty()) return false;
  }
  if (::rename(linked.c_str(), path.c_str()) == 0) return true;
  int error = errno;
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

namespace {
constexpr std::string_view kCopyPrefix = ".qm-copy-";

// The names a copy to `destinationName` may leave behind: ".qm-copy-XXXXXX",
// or ".NAME.XXXXXX" for NAME the destination's own name (a replacement file).
bool IsTemporaryCopyOf(const std::string& fileName, const std::string& destinationName) {
  auto suffixOk = [&](size_t prefixLength) {
    if (fileName.size() != prefixLength + 6) return false;
    for (size_t i = prefixLength; i < fileName.size(); ++i)
      if (!std::isalnum(static_cast<unsigned char>(fileName[i])) && fileName[i] != '_') return false;
    return true;
  };
  if (fileName.starts_with(kCopyPrefix)) return suffixOk(kCopyPrefix.size());
  std::string own = "." + destinationName + ".";
  return fileName.starts_with(own) && suffixOk(own.size());
}
}  // namespace

void RemoveStaleCopies(const std::string& destination) {
  if (destination.empty()) return;
  std::filesystem::path path(destination);
  std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string name = path.filename().string();
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    std::string fileName = item.path().filename().string();
    if (IsTemporaryCopyOf(fileName, name) && item.is_regular_file(ec)) DeleteFile(item.path().string());
  }
}

bool CopyFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  TFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string temp = FolderOf(to) + "/" + std::string(kCopyPrefix) + "XXXXXX";
  TFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.ok()) return false;
  bool ok = CopyContent(in.get(), out.get(), st.st_size) && ::fchmod(out.get(), st.st_mode & 07777) == 0;
  ok = out.Close() && ok;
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
