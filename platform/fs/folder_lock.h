#pragma once
// An advisory lock on a folder (flock on the folder itself), held while the
// object lives: programs that work on the files of one folder take it so
// that two of them never work there at once. It goes with the process, so
// a killed holder never leaves it behind.

#include <string>

namespace qm::fs {

class TFolderLock {
 public:
  TFolderLock() = default;
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Takes the lock without waiting. False when another holder has it. A
  // folder this process cannot open (no read permission) is not locked and
  // the answer is true: the lock only keeps our own programs apart.
  bool TryLock(const std::string& folder);

 private:
  int fd_ = -1;
};

}  // namespace qm::fs
