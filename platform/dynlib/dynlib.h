// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time loading of shared libraries: open a library by file name, look up
// its exported entry points by name, release it. Codec libraries are bound
// this way so that the programs build and start without them and can tell
// the user which one is missing.

#include <string>
#include <vector>

namespace qm {

// A loaded library; null stands for none.
using HMODULE = void*;

// Loads a shared library with the loader's default search order (a bare
// file name such as "libogg.so.0" is looked up in the loader's paths).
// Every entry point is bound at once, so a library whose dependencies
// cannot be met fails here rather than at its first call. Returns null when
// the library cannot be loaded; LastLibraryError then tells why.
HMODULE LoadLibraryEx(const std::string& fileName);

// Address of the entry point `procName` exported by `module`, or null when
// the library has no such entry point (or `module` is null).
void* GetProcAddress(HMODULE module, const char* procName);

// Releases one load of `module`; the library leaves the process with its
// last release. Null is accepted and ignored. True when released.
bool FreeLibrary(HMODULE module);

// Said of a module that does not answer as ours, of one whose file is cut
// short or damaged, and when the program's own folder, where its modules
// lie, cannot be told.
inline constexpr char kForeignModule[] = "n'est pas un module de ce programme";
inline constexpr char kDamagedModule[] = "est un module incomplet ou endommagé";
inline constexpr char kProgramFolderUnknown[] = "impossible de trouver le dossier du programme";

// Full path of the running program file, links resolved; '' when the system
// cannot tell it (no /proc, and a start by a bare name). Asked before the
// program changes its current folder.
std::string RunningProgramFile();

// What the file at `path` is, read from it without mapping it: ours (its
// module note, module_note.h, says `identity`), whole (every segment and
// section lies inside the file), or not.
enum class TModuleCheck { Ours, Foreign, Damaged, Unreadable };
TModuleCheck CheckModuleFile(const std::string& path, const std::string& identity);

// Loads a module of our own: `fileName` in the first of `folders` that
// holds it. Only those full paths are tried, never the loader's search
// (LD_LIBRARY_PATH, the current folder), so no other file of that name can
// stand in for it; a folder that is not absolute is skipped. The file is
// checked first (CheckModuleFile): one that is not ours with `identity`, or
// that is cut short, is refused before any of its code runs. Returns null
// with `error` set, on one line.
HMODULE LoadOwnModule(const std::vector<std::string>& folders, const std::string& fileName,
                      const std::string& identity, std::string& error);

// The loader's reason for the last failed call on this thread; empty when
// it gave none.
std::string LastLibraryError();

// Looks up `procName` and stores it, typed, in `slot` (null when missing).
// True when found.
template <class Fn>
bool ResolveProc(HMODULE module, const char* procName, Fn*& slot) {
  slot = reinterpret_cast<Fn*>(GetProcAddress(module, procName));
  return slot != nullptr;
}

}  // namespace qm
