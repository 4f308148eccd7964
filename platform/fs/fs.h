// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File operations: the one place where names are tested, made, moved and
// removed. Each reports failure by its result (errno tells why) and never
// throws.

#include <string>

namespace qm {

// True only for a regular file (a link to one counts).
bool FileExists(const std::string& path);

}  // namespace qm

namespace qm::fs {

// True when anything has this name, a dangling link included.
bool Exists(const std::string& path);
// True for a folder (a link to one counts).
bool IsFolder(const std::string& path);
// True when both names reach the same existing file.
bool SameFile(const std::string& a, const std::string& b);
// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// What an output name stands for, as far as writing to it goes.
enum class TOutputPlace {
  NewFile,      // nothing, a regular file or a link: a new file takes the name
  Descriptor,   // /dev/stdout, /dev/stderr, /dev/fd/N: a descriptor of this process
  Device,       // a character device, FIFO or socket: opened and written through
  BlockDevice,  // a disk: never an output
  Folder,       // never an output
};
// Looks at `path` once (its last component is not followed, except for the
// descriptor names, which are recognised by name). `descriptor`: N for
// TOutputPlace::Descriptor.
TOutputPlace OutputPlaceOf(const std::string& path, int* descriptor = nullptr);
// True for the places that are written through instead of replaced.
inline bool WrittenThrough(TOutputPlace place) {
  return place == TOutputPlace::Descriptor || place == TOutputPlace::Device;
}

// Removes a file. False when it could not be removed.
bool DeleteFile(const std::string& path);
// Removes a folder, only when it is empty. False otherwise.
bool RemoveDirectory(const std::string& path);
// Pauses the calling thread.
void Sleep(int milliseconds);

// Gives `to` the content of the regular file `from`, replacing what is there.
// The copy is written to a temporary of this layer (see temporary.h) next
// to `to` and renamed over it in one step, so `to` holds either its old
// content or the whole new one, never a part and never nothing. The copy
// keeps `from`'s permission bits. False when it failed (`from` missing, not
// a regular file or unreadable, `to`'s folder unwritable, a write error);
// `to` is then unchanged and no temporary file is left. A temporary that a
// killed copy left in that folder goes at the first copy of this process.
bool CopyFile(const std::string& from, const std::string& to);

// Moves the regular file `from` to `to`, replacing `to` in one step, when
// both are on one file system. False otherwise (then nothing changed and
// the caller may copy instead).
bool RenameFile(const std::string& from, const std::string& to);

// A new, empty file for writing the content that will later replace `path`.
// It lives in `path`'s folder, so that committing it is one rename: an
// unnamed file (O_TMPFILE) where the file system allows, which a killed
// process leaves nowhere; else a temporary of this layer (temporary.h),
// returned in `tempName` (empty for an unnamed file). The file gets the
// permission bits of the file `path` names, or 0666 less the umask when there
// is none. The first call for a folder removes the temporaries that killed
// runs left there. Returns the descriptor (close on exec, opened for reading
// and writing; keep it open until the commit), or -1 with errno set; EISDIR
// when `path` is a folder, EEXIST when it is a device, FIFO or socket (those
// are written through, never replaced: OutputPlaceOf).
int CreateReplacement(const std::string& path, std::string& tempName);
// Gives the file made by CreateReplacement the name `path` in one step.
// Whatever had that name is replaced as a name: a link there is never
// written through, and its target stays as it was. A device, FIFO or socket
// found at the name is never replaced (EEXIST). False with errno set; then `path` is as it was
// and the file keeps no name (the descriptor stays open either way).
bool CommitReplacement(int fd, const std::string& tempName, const std::string& path);
// Drops the name of an uncommitted replacement (nothing for an unnamed one).
void DiscardReplacement(const std::string& tempName);

}  // namespace qm::fs
