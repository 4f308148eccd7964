// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fs/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/atomic_replace.h"

namespace qm::fs {

namespace {

// The lock on `fd` (waiting when `wait`), retried when a signal interrupts.
bool Flock(int fd, bool wait) {
  int r;
  do r = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

bool SameFolder(int fd, const std::string& folder) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

int OpenFolder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

TFolderLock::TFolderLock(const std::string& folder) {
  // A folder removed (and perhaps made again) while we waited is no longer
  // the one the others lock: lock again until the lock is on the folder the
  // name gives.
  for (int attempt = 0; attempt < 100; ++attempt) {
    MakeFolders(folder);
    int fd = OpenFolder(folder);
    if (fd < 0) return;
    if (!Flock(fd, true)) {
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

bool TFolderLock::TryLock(const std::string& folder) {
  if (fd_ >= 0) return true;
  int fd = OpenFolder(folder);
  if (fd < 0) return true;
  if (!Flock(fd, false)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace qm::fs
