// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's desktop entry, and what the desktop files of the verb share.
// The entry names the program's windows and their icon (the program gives
// its id to the desktop); it lists no MIME type, so it never enters what
// opens WAV files, and it stays out of the application menus. One entry per
// program, named by the program's reverse-DNS id, kept in
// ${XDG_DATA_HOME:-$HOME/.local/share}/applications/.

#include <optional>
#include <string>

#include "desktop/shell_verb.h"
#include "probe/source_formats.h"

namespace qm {

// The MIME types of every source the converters read, from the format
// table, for the file managers' menus.
inline const std::string kSourceMimeTypes = sources::MenuMimeTypes();
// Run when an entry of an earlier version, which listed MIME types, goes, so
// that desktops that read the MIME cache forget it at once.
inline constexpr const char kDesktopDatabaseTool[] = "update-desktop-database";

// A file the verb adds to the desktop: where, what, and its mode.
struct TDesktopFile {
  std::string Path;
  std::string Text;
  std::optional<unsigned> Mode;  // none: 0644, or what the file has
};

// The menu text as a desktop shows it: "&&" gives "&", any other '&' goes.
std::string MenuTextWithoutAccelerator(const std::string& menuText);

// A string value of a desktop entry, escaped for the file.
std::string EscapeEntryValue(const std::string& s);

// One argument of a command line in double quotes: inside them '"', '`',
// '$' and '\' get a backslash; '%' is doubled when `doublePercent`, so that
// a desktop entry's reader does not take it for a field code.
std::string QuoteExecArgument(const std::string& arg, bool doublePercent = true);

// The Exec value that starts `programPath` with every selected file (%F),
// escaped for the file: whatever the path holds (spaces, quotes, '$', '%'),
// the program receives it whole and the files as separate arguments.
std::string ExecValue(const std::string& programPath);

// The Icon value: the id when a data folder's hicolor theme holds the
// program's icon, else the icon installed beside the program
// (<prefix>/share/icons/...) by its path, else the id.
std::string IconValue(const TShellVerb& verb, const std::string& programPath);

// <data home>/applications/
std::string ApplicationsFolder();

// The program's entry.
TDesktopFile ProgramEntry(const TShellVerb& verb, const std::string& programPath);

// Where versions before this one kept their entry (named by the verb key):
// removed by install and uninstall alike.
std::string FormerEntryFileName(const TShellVerb& verb);

// True when the desktop entry `text` lists a MIME type.
bool ListsMimeTypes(const std::string& text);

// The MIME cache of the applications folder, which the desktop database
// tool writes.
std::string MimeCacheFileName();

// Runs the desktop database tool over the applications folder when it is
// installed; its outcome only decides how soon desktops notice. A cache left
// without any entry is removed: no cache tells readers the same.
void RefreshDesktopDatabase();

}  // namespace qm
