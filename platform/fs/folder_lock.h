// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An advisory lock on a folder (flock on the folder itself), held while the
// object lives: programs that work on the files of one folder take it so
// that two of them never work there at once. Locking the folder itself
// leaves no lock file behind, and the lock goes with the process, so a
// killed holder never leaves it behind.

#include <string>

namespace qm::fs {

class TFolderLock {
 public:
  TFolderLock() = default;
  // Waits until the lock on `folder` is ours, making the folder when
  // missing, so that the very first writer there is serialised too. A
  // holder may remove the folder: a waiter then finds its lock on a folder
  // that is gone and takes the lock on the folder the name gives now. When
  // the folder can be neither made nor opened, nothing is locked: Locked()
  // is false, and a writer there fails anyway when it writes.
  explicit TFolderLock(const std::string& folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Takes the lock without waiting. False when another holder has it. A
  // folder this process cannot open (no read permission) is not locked and
  // the answer is true: the lock only keeps our own programs apart.
  bool TryLock(const std::string& folder);
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qm::fs
