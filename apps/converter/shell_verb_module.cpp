// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/shell_verb_module.h"

#include <cstdio>

#include "apps/converter/converter_texts.h"

namespace qm {

TShellVerbOutcome RunShellVerbCommand(const std::vector<std::string>& args, const TShellVerb& verb) {
  // A word more is refused before anything is touched: it may be a file the
  // user meant to convert.
  if (args.size() > 1) {
    char text[512];
    std::snprintf(text, sizeof text, form_messages::kCommandWordTakesNothing, args[0].c_str(), args[1].c_str());
    return {2, text};
  }
  try {
    if (args.at(0) == "install") RegisterShellVerb(verb);
    else UnregisterShellVerb(verb);
    return {};
  } catch (const std::exception& e) {
    return {1, e.what()};
  }
}

}  // namespace qm
