#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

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

}  // namespace qm
