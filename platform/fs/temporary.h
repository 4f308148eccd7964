// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary files of this layer: every file that is written under a
// passing name and then renamed into place (copies, replacements) is made
// here, and only names made here are ever removed as left-overs.
//
// A temporary is named ".qm-tmp.NAME.XXXXXX" beside the file it will become
// (NAME is that file's name, cut short when the whole would be too long;
// XXXXXX are six random letters or digits). Its maker holds an exclusive
// flock on it for as long as its descriptor is open, so a temporary that
// nobody holds was left by a process that is gone. This needs no /proc and
// works across processes and containers sharing the folder.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace qm::fs {

// True for a name of the shape above (a file name, without folder).
bool IsTemporaryName(std::string_view fileName);

// Creates and locks a new temporary beside `path`, with permissions `mode`
// less the umask. Returns the descriptor (close on exec; read and write, or
// read only when `writable` is false) and sets `tempName` to its path, or -1
// with errno set. A read-only descriptor only holds the lock: the content is
// then written through a second descriptor opened by name, which can be
// closed (reporting a delayed write error) before the rename, while the
// lock still keeps the temporary ours; and nothing is closed after writing
// under the final name, which watchers would take for a write in place.
int CreateTemporaryBeside(const std::string& path, std::string& tempName, mode_t mode = 0666,
                          bool writable = true);

// Takes the maker's lock on a file that has no name yet, before it is given
// a temporary name. False with errno set.
bool LockTemporary(int fd);

// A temporary name beside `path` that nothing has yet (for linking a file
// made elsewhere); the caller creates it exclusively and retries on EEXIST.
std::string TemporaryNameBeside(const std::string& path);

// A locked temporary folder in `folder` where finished files wait for their
// names without holding a descriptor each: any number of files can wait
// under the process's limit of open files, and a killed process leaves only
// the folder, which the next cleaning removes whole. Shared by every file
// parked in one folder; removed when the last owner lets it go.
class THoldingFolder {
 public:
  ~THoldingFolder();
  THoldingFolder(const THoldingFolder&) = delete;
  THoldingFolder& operator=(const THoldingFolder&) = delete;
  // A name inside it that nothing has yet.
  std::string NewName();

 private:
  friend std::shared_ptr<THoldingFolder> HoldingFolderIn(const std::string& folder);
  THoldingFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;  // holds the maker's lock
  std::atomic<unsigned long> next_{0};
};
// The holding folder of `folder`, made on first use; null with errno set
// when it cannot be made. Safe to call from any thread.
std::shared_ptr<THoldingFolder> HoldingFolderIn(const std::string& folder);

// Makes `folder` and the missing folders above it appear in one step, already
// holding the file `fileName` with `text`: they are built in a temporary
// folder beside the first missing one (locked by its maker like a temporary
// file), then renamed into place. A kill on the way leaves either all of
// them with the file or only that temporary, which the next call (or
// RemoveAbandonedTemporariesAbove) removes. Returns a reason on failure,
// else ''; `made` tells whether this call made them (false when `folder`
// was there or another process made it meanwhile).
std::string MakeFoldersHolding(const std::string& folder, const std::string& fileName, const std::string& text,
                               bool& made);

// Removes the abandoned temporaries (files or folders) beside the first
// missing folder of `folder`'s path, where MakeFoldersHolding builds.
int RemoveAbandonedTemporariesAbove(const std::string& folder);

// Removes from `folder` the temporaries whose maker is gone (a temporary
// folder with all it holds), and returns how many. Any other name is never
// touched.
int RemoveAbandonedTemporaries(const std::string& folder);

// As RemoveAbandonedTemporaries, but looks through each folder at most once
// per process (the first call for it); later calls for it return 0 at once.
// Safe to call from any thread.
int CleanFolderOnce(const std::string& folder);

}  // namespace qm::fs
