#pragma once
// Run-time loading of shared libraries: open a library by file name, look up
// its exported entry points by name, release it. Codec libraries are bound
// this way so that the programs build and start without them and can tell
// the user which one is missing.

#include <string>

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
