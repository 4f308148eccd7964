// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The converter's command where file managers keep their context-menu
// commands: a Dolphin service menu, a Nemo action, a Nautilus script and a
// file-manager action (read by Caja); Thunar's custom actions share one file
// and are edited there (thunar_actions.h). None of them is a desktop entry
// that lists a MIME type for launchers, so installing the command never
// changes what opens WAV files. All are kept under the data home, written
// and removed with the registry verb.

#include "desktop/desktop_entry.h"

namespace qm {

// <data home>/kio/servicemenus/<id>.desktop. Dolphin runs only service
// menus that are executable, so the file is written with mode 0755. It is a
// valid desktop entry whose one action is the command.
TDesktopFile DolphinServiceMenu(const TShellVerb& verb, const std::string& programPath);

// <data home>/nemo/actions/<id>.nemo_action: the command for one or more
// selected WAV files, each path handed over in double quotes.
TDesktopFile NemoAction(const TShellVerb& verb, const std::string& programPath);

// <data home>/nautilus/scripts/<menu text>: Nautilus shows every script of
// that folder, by its name, in the menu of the selected files, and runs it
// with their names as arguments. Executable, mode 0755.
TDesktopFile NautilusScript(const TShellVerb& verb, const std::string& programPath);

// <data home>/file-manager/actions/<id>.desktop: an action of the
// file-manager actions format (its own Type, "Action"), one profile for
// one or more WAV files.
TDesktopFile FileManagerAction(const TShellVerb& verb, const std::string& programPath);

}  // namespace qm
