// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/module_loader.h"

#include <filesystem>

#include "platform/dynlib/dynlib.h"

#ifndef QM_MODULE_DIR_FROM_BIN
#define QM_MODULE_DIR_FROM_BIN "../lib/quillmoor"
#endif

namespace qm {

// The order of the list is the search order: the program's own folder comes first, so a build tree
// wins over an installed copy.
std::vector<std::string> ModuleFolders(const std::string& programFile) {
  if (programFile.empty()) return {};
  const std::filesystem::path folder = std::filesystem::path(programFile).parent_path();
  // The ".." is folded as text, without the disk: a program in /opt/q/bin gives /opt/q/bin, then
  // /opt/q/lib/quillmoor.
  return {folder.string(), (folder / QM_MODULE_DIR_FROM_BIN).lexically_normal().string()};
}

void* OpenModuleEntry(const char* file, const char* entry, std::string& error) {
  HMODULE module = LoadOwnModule(ModuleFolders(RunningProgramFile()), file, kModuleIdentity, error);
  if (!module) return nullptr;
  if (void* symbol = GetProcAddress(module, entry)) return symbol;
  error = std::string(file) + ": " + entry;
  return nullptr;
}

}  // namespace qm
