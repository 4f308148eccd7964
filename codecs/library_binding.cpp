// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/library_binding.h"

#include <cstring>

namespace qm {

bool TLibraryLoads::Loaded() const {
  std::lock_guard<std::mutex> lock(guard_);
  return loads_ > 0;
}

void TLibraryLoads::Refuse(const std::string& reason) const {
  // The loader's reason usually starts with the file it tried; where it does
  // not (a file found on the search path, or a missing entry point), the
  // file looked for is named first.
  const std::string file = info_.File;
  std::string detail = reason.empty() ? file : reason;
  if (detail.compare(0, file.size() + 1, file + ":") != 0 && detail != file) detail = file + ": " + detail;
  throw ELibraryNotLoaded(std::string(info_.Message) + " (" + detail + ")", info_.Package);
}

}  // namespace qm
