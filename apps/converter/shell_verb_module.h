// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "install" and "uninstall": the first argument that registers or removes
// the program's shell verb, handled before anything else of the program
// starts. Linked into the program: it needs only our own libraries, and
// opening it as a module cost more than its code.

#include <string>
#include <vector>

#include "desktop/shell_verb.h"

namespace qm {

struct TShellVerbOutcome {
  int Status = 0;       // 0 done, 1 failed, 2 usage error
  std::string Message;  // for the user when Status is not 0: the reason, or what was wrong with the words
};

// `args`: the command line after the program's name; its first word is
// "install" or "uninstall", which takes nothing after it.
TShellVerbOutcome RunShellVerbCommand(const std::vector<std::string>& args, const TShellVerb& verb);

}  // namespace qm
