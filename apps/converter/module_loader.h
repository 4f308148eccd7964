#pragma once
// Finds and opens a module of the converters: beside the program (a build
// tree, ./run.sh), then in the install layout's lib/quillmoor.
//
// An opened module stays loaded until the process ends: the window library
// it brings registers its own teardown with the process's exit, which must
// find its code still there.

#include <string>

namespace qm {

// The symbol `entry` of module `file`, or null with `error` saying why.
void* OpenModuleEntry(const char* file, const char* entry, std::string& error);

}  // namespace qm
