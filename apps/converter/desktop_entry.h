#pragma once
// The desktop entry that makes a Linux file manager offer a converter's
// command for WAV files, as the registry verb does for a shell that reads
// the registry. One entry per program, named after its verb key, kept in
// ${XDG_DATA_HOME:-$HOME/.local/share}/applications/ and hidden from the
// application menus.

#include <string>

#include "apps/converter/shell_verb.h"

namespace qm {

// The MIME types a WAV file is known by.
inline constexpr const char kWavMimeTypes[] = "audio/wav;audio/x-wav;audio/wave;audio/vnd.wave;";
// Run after the entries change, when it is installed, so that desktops that
// read the MIME cache see the command at once.
inline constexpr const char kDesktopDatabaseTool[] = "update-desktop-database";
inline constexpr const char kCannotWriteDesktopEntry[] = "Cannot write the desktop entry";
inline constexpr const char kCannotRemoveDesktopEntry[] = "Cannot remove the desktop entry";

// The menu text as a desktop shows it: "&&" gives "&", any other '&' goes.
std::string MenuTextWithoutAccelerator(const std::string& menuText);

// <data home>/applications/<verb key>.desktop
std::string DesktopEntryFileName(const TShellVerb& verb);

// The entry's text; `programPath` is quoted and escaped so that it reaches
// the program as one argument, whatever characters it holds.
std::string DesktopEntryText(const TShellVerb& verb, const std::string& programPath);

// Write (atomically) or remove the entry, then refresh the desktop
// database. Raise qm::Exception naming the entry's file when it cannot be
// written or removed; a missing entry is not an error.
void WriteDesktopEntry(const TShellVerb& verb, const std::string& programPath);
void RemoveDesktopEntry(const TShellVerb& verb);

}  // namespace qm
