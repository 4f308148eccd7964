#pragma once
// The converter's command in the right-click menus of file managers that
// have a mechanism of their own besides "Open With": a Dolphin service menu
// and a Nemo action. Both are kept under the data home, named by the
// program's id, and written and removed with the registry verb.

#include "desktop/desktop_entry.h"

namespace qm {

// <data home>/kio/servicemenus/<id>.desktop. Dolphin runs only service
// menus that are executable, so the file is written with mode 0755. It is a
// valid desktop entry whose one action is the command.
TDesktopFile DolphinServiceMenu(const TShellVerb& verb, const std::string& programPath);

// <data home>/nemo/actions/<id>.nemo_action: the command for one or more
// selected WAV files, each path handed over in double quotes.
TDesktopFile NemoAction(const TShellVerb& verb, const std::string& programPath);

}  // namespace qm
