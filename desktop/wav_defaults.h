#pragma once
// Keeping whatever opens WAV files by default. A desktop that finds no
// explicit default picks one of the programs that list the type, often the
// one installed last, so a new "Open With" entry could take WAV files over.
// Before the entry is written, the default the desktop would use today is
// recorded as an explicit default in the user's mimeapps.list (only for a
// type that has no line there yet); the lines added are listed in a file of
// our own, and uninstall removes those of them that nobody changed since,
// once no converter of the suite remains installed.

#include <functional>
#include <string>
#include <vector>

namespace qm {

// One MIME type and the desktop file id that opens it.
struct TWavDefault {
  std::string MimeType;
  std::string DesktopId;  // "player.desktop"
  bool operator==(const TWavDefault&) const = default;
};

// The default the desktop uses today for each of `mimeTypes`, explicit or
// picked, as GIO answers it; types that nothing opens are left out.
using TDefaultsQuery = std::function<std::vector<TWavDefault>(const std::vector<std::string>& mimeTypes)>;
std::vector<TWavDefault> QueryDesktopDefaults(const std::vector<std::string>& mimeTypes);

// ${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list
std::string MimeAppsListFileName();
// <data home>/quillmoor/wav-defaults.list: "type=id" per line we added.
std::string PinnedDefaultsFileName();

// The mimeapps.list text with a "type=id" line in [Default Applications]
// for every default whose type has no line in that group yet (the group is
// added when missing); `added` receives those defaults. Every other line is
// kept byte for byte.
std::string AddDefaultLines(const std::string& mimeApps, const std::vector<TWavDefault>& defaults,
                            std::vector<TWavDefault>& added);

// The text without the [Default Applications] lines that still say exactly
// one of `pinned`; a group left with no line at all goes too.
std::string RemoveDefaultLines(const std::string& mimeApps, const std::vector<TWavDefault>& pinned);

// The pinned-defaults list as text and back.
std::string FormatPinned(const std::vector<TWavDefault>& pinned);
std::vector<TWavDefault> ParsePinned(const std::string& text);

}  // namespace qm
