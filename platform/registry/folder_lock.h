#pragma once
// An advisory lock (flock) on a folder, held from construction to
// destruction. Every program that changes a file of the folder takes the
// same lock around its whole read-modify-write, so none overwrites another's
// change. Locking the folder itself leaves no lock file behind, and a holder
// may remove the folder: a waiter then finds its lock on a folder that is
// gone and takes the lock on the folder's new incarnation instead.

#include <string>

namespace qm {

class TFolderLock {
 public:
  // Waits until the exclusive lock on `folder` is ours, creating the folder
  // when missing. When it can be neither made nor opened, nothing is locked:
  // Locked() is false, and a writer there fails anyway when it writes.
  explicit TFolderLock(const std::string& folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qm
