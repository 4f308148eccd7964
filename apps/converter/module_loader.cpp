#include "apps/converter/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

#ifndef QM_MODULE_DIR_FROM_BIN
#define QM_MODULE_DIR_FROM_BIN "../lib/quillmoor"
#endif

namespace qm {

void* OpenModuleEntry(const char* file, const char* entry, std::string& error) {
  namespace stdfs = std::filesystem;
  std::error_code ec;
  const stdfs::path self = stdfs::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> candidates;
  if (!ec) {
    candidates.push_back((self.parent_path() / file).string());
    candidates.push_back((self.parent_path() / QM_MODULE_DIR_FROM_BIN / file).lexically_normal().string());
  } else {
    candidates.push_back(file);  // no /proc: the loader's own search
  }
  error.clear();
  for (const std::string& path : candidates) {
    if (path.find('/') != std::string::npos && !stdfs::exists(path, ec)) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = ::dlerror();
      error = why ? why : path;
      continue;
    }
    if (void* symbol = ::dlsym(module, entry)) return symbol;
    error = path + ": " + entry;
  }
  if (error.empty()) error = candidates.front();
  return nullptr;
}

}  // namespace qm
