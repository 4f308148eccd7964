// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds and opens a module of the converters by its full path: beside the
// program (a build tree, ./run.sh), then in the install layout's
// lib/quillmoor. A file of that name anywhere else is never loaded, and one
// that is not a whole module of this build is refused before it runs.
//
// An opened module stays loaded until the process ends: the window library
// it brings registers its own teardown with the process's exit, which must
// find its code still there.

#include <string>
#include <vector>

namespace qm {

// Every module of ours carries a note naming the build it belongs to
// (QM_MODULE_NOTE of platform/dynlib/module_note.h), which must equal the
// program's; it is read from the file before the module is mapped.
#ifdef QM_MODULE_IDENTITY
inline constexpr char kModuleIdentity[] = QM_MODULE_IDENTITY;
#endif

// The folders where the modules of the program at `programFile` lie, in
// the order they are tried; none when the program's file is unknown.
std::vector<std::string> ModuleFolders(const std::string& programFile);

// The symbol `entry` of module `file`, or null with `error` saying why on
// one line.
void* OpenModuleEntry(const char* file, const char* entry, std::string& error);

}  // namespace qm
