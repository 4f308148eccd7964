// SPDX-License-Identifier: GPL-3.0-or-later
// A module that answers as one of ours, for the loader's tests. Its
// constructor leaves a mark where QM_OWN_MODULE_MARK says, so that a test
// can tell whether any of its code ran.
#include <cstdio>
#include <cstdlib>

#include "platform/dynlib/module_note.h"

QM_MODULE_NOTE("own module of the tests");
extern "C" __attribute__((visibility("default"))) int qm_own_module_entry() { return 42; }

namespace {
__attribute__((constructor)) void LeaveMark() {
  if (const char* mark = std::getenv("QM_OWN_MODULE_MARK")) {
    if (std::FILE* f = std::fopen(mark, "w")) std::fclose(f);
  }
}
}  // namespace
