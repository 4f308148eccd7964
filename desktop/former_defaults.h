// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What earlier versions left in the user's MIME settings. They listed WAV
// types in the program's desktop entry, and so recorded whatever opened WAV
// files as an explicit default in mimeapps.list, listing the lines they
// added in a file of their own. The verb no longer lists any type, so those
// lines have no purpose: the last converter of the suite to be installed or
// uninstalled removes those that nobody changed since, and the list.

#include <string>
#include <vector>

namespace qm {

// One MIME type and the desktop file id that opens it.
struct TWavDefault {
  std::string MimeType;
  std::string DesktopId;  // "player.desktop"
  bool operator==(const TWavDefault&) const = default;
};

// ${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list
std::string MimeAppsListFileName();
// <data home>/quillmoor/wav-defaults.list: "type=id" per line we added.
std::string PinnedDefaultsFileName();

// The text without the [Default Applications] lines that still say exactly
// one of `pinned`; a group left with no line at all goes too.
std::string RemoveDefaultLines(const std::string& mimeApps, const std::vector<TWavDefault>& pinned);

// The pinned-defaults list read from its text.
std::vector<TWavDefault> ParsePinned(const std::string& text);

}  // namespace qm
