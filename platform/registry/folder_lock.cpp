#include "platform/registry/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/atomic_replace.h"

namespace qm {

namespace {

bool SameFolder(int fd, const std::string& folder) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

TFolderLock::TFolderLock(const std::string& folder) {
  // A folder removed (and perhaps made again) while we waited is no longer
  // the one the others lock: lock again until the lock is on the folder the
  // name gives.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::MakeFolders(folder);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd);
      return;
    }
    if (SameFolder(fd, folder)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

TFolderLock::~TFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace qm
