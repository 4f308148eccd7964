#include "platform/fs/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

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

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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

}  // namespace

bool DeleteFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool RemoveDirectory(const std::string& path) { return !path.empty() && ::rmdir(path.c_str()) == 0; }

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool CopyFile(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  TFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string temp = FolderOf(to) + "/.qm-copy-XXXXXX";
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
