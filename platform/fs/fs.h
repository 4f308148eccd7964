#pragma once
// File operations of the updater. Each reports failure by its result and
// never throws. The file-exists test is qm::FileExists (platform/streams):
// true only for a regular file.

#include <string>

namespace qm::fs {

// Removes a file. False when it could not be removed.
bool DeleteFile(const std::string& path);
// Removes a folder, only when it is empty. False otherwise.
bool RemoveDirectory(const std::string& path);
// Pauses the calling thread.
void Sleep(int milliseconds);

// Gives `to` the content of the regular file `from`, replacing what is there.
// The copy is written to a new file next to `to` and renamed over it in one
// step, so `to` holds either its old content or the whole new one, never a
// part and never nothing. The copy keeps `from`'s permission bits. False
// when it failed (`from` missing, not a regular file or unreadable, `to`'s
// folder unwritable, a write error); `to` is then unchanged and no
// temporary file is left.
bool CopyFile(const std::string& from, const std::string& to);

// Moves the regular file `from` to `to`, replacing `to` in one step, when
// both are on one file system. False otherwise (then nothing changed and
// the caller may copy instead).
bool RenameFile(const std::string& from, const std::string& to);

}  // namespace qm::fs
