// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The converter's command among Thunar's custom actions, which all live in
// one file of the user's, ${XDG_CONFIG_HOME:-$HOME/.config}/Thunar/uca.xml.
// Our action is one <action> element told apart by its unique id (the
// program's id); adding and removing it edits the file's text around that
// element only, so every other action comes back byte for byte.

#include <string>

#include "desktop/shell_verb.h"
#include "probe/source_formats.h"

namespace qm {

// The names Thunar offers the command on: the converters' sources by the
// extensions of the format table (a cue sheet is a text file to Thunar,
// hence both kinds).
inline const std::string kThunarPatterns = sources::MenuNamePatterns();

// Said when the file holds no list of actions to add ours to.
inline constexpr const char kThunarActionsUnreadable[] =
    "Erreur : le fichier des actions de Thunar ne contient pas de liste <actions>";

std::string ThunarActionsFileName();

// The file's text for a new file that holds no action.
std::string EmptyThunarActions();

// Our <action> element for `programPath`, on lines of its own.
std::string ThunarAction(const TShellVerb& verb, const std::string& programPath);

// `text` with `action` in place of our earlier one, or before the closing
// </actions> when there is none (`text` empty: a new file). Raises
// qm::Exception naming `fileName` when the text has no </actions>.
std::string WithThunarAction(const std::string& text, const TShellVerb& verb, const std::string& action,
                             const std::string& fileName);

// `text` without our action (with the line it stood on); unchanged when it
// holds none.
std::string WithoutThunarAction(const std::string& text, const TShellVerb& verb);

}  // namespace qm
