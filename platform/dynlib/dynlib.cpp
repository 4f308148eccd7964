// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/line_text.h"

namespace qm {

namespace {
// dlerror() both reads and clears the reason, so it is kept per thread
// until LastLibraryError asks for it.
thread_local std::string lastError;

void RecordError() {
  const char* reason = dlerror();
  lastError = reason ? reason : "";
}
}  // namespace

HMODULE LoadLibraryEx(const std::string& fileName) {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, like a
  // library loaded on request; RTLD_NOW surfaces unmet dependencies here.
  HMODULE module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) RecordError();
  return module;
}

void* GetProcAddress(HMODULE module, const char* procName) {
  if (!module || !procName) return nullptr;
  dlerror();
  void* address = dlsym(module, procName);
  if (!address) RecordError();
  return address;
}

bool FreeLibrary(HMODULE module) {
  if (!module) return false;
  if (dlclose(module) != 0) {
    RecordError();
    return false;
  }
  return true;
}

std::string LastLibraryError() { return lastError; }

std::string RunningProgramFile() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n > 0 && static_cast<size_t>(n) < sizeof path && path[0] == '/') return std::string(path, static_cast<size_t>(n));
  // Without /proc: the name the program was started by. A bare name was
  // found by a search we cannot repeat; a path is taken from the current
  // folder, which is still the one the program was started in.
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (!started || !std::strchr(started, '/')) return {};
  char resolved[PATH_MAX];
  if (!::realpath(started, resolved)) return {};
  return resolved;
}

HMODULE LoadOwnModule(const std::vector<std::string>& folders, const std::string& fileName,
                      const char* identitySymbol, const std::string& identity, std::string& error) {
  error.clear();
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    const std::string path = folder + "/" + fileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    HMODULE module = LoadLibraryEx(path);
    if (!module) {
      error = LastLibraryError();
      if (error.empty()) error = path;
      continue;
    }
    const auto* answer = static_cast<const char*>(GetProcAddress(module, identitySymbol));
    if (answer && identity == answer) return module;
    FreeLibrary(module);
    error = EscapeControls(path + " " + kForeignModule);
    return nullptr;  // a stranger where ours should be: none further down is tried in its place
  }
  if (error.empty()) error = folders.empty() ? kProgramFolderUnknown : folders.front() + "/" + fileName;
  error = EscapeControls(error);
  return nullptr;
}

}  // namespace qm
