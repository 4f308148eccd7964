#pragma once
// An advisory lock (flock) on a lock file, held from construction to
// destruction. Every program that changes a shared file takes the same lock
// around its whole read-modify-write, so none overwrites another's change.

#include <string>

namespace qm {

class TFileLock {
 public:
  // Waits until the exclusive lock on `lockFileName` is ours. The file is
  // created when missing; when it can be neither created nor opened (a
  // folder we may not write to), nothing is locked: Locked() is false, and
  // a writer there fails anyway when it writes.
  explicit TFileLock(const std::string& lockFileName);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qm
