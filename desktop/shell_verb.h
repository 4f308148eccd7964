// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command that a converter adds to the file manager's menu for WAV
// files: "install" registers it, "uninstall" removes it.
//
// Layout under HKEY_CLASSES_ROOT (all string values):
//   .wav                    (default) = the WAV class name; "WAVfile" and
//                           "Content Type" = "audio/wave" only when it has none
//   <class>                 (default) = "Son au format WAV", only for a class we create
//   <class>\Shell\<verb>    (default) = the menu text
//   <class>\Shell\<verb>\Command  (default) = "<program path>" "%1"
//
// A Linux desktop does not read that registry, so registering also puts the
// command where file managers keep their context-menu commands
// (file_manager_menus.h, thunar_actions.h) and writes the program's desktop
// entry (desktop_entry.h), none of which lists a MIME type for launchers:
// what opens WAV files stays as it was. Removing the verb removes them, and
// the folders an install made once they are empty. Each of the two is all
// or nothing: it runs under the registry's lock, and when one step fails
// every file it changed is put back, and every folder it made removed,
// before the error is raised. Errors are raised, never printed: the caller
// reports them its own way.

#include <string>

namespace qm {

struct TShellVerb {
  std::string Key;          // verb key under the class's "Shell" key
  std::string MenuText;     // menu text, '&' before the accelerator letter
  std::string DesktopName;  // program name: "Velmora" gives org.quillmoor.Velmora
};

// Prefix of every program id of the suite.
inline constexpr const char kDesktopIdPrefix[] = "org.quillmoor.";

// "org.quillmoor.Velmora": the name of the program's desktop entry and icon,
// by which the window tells the desktop whose it is. Inline: the window
// module takes it without the desktop code.
inline std::string DesktopId(const TShellVerb& verb) { return kDesktopIdPrefix + verb.DesktopName; }

inline constexpr const char kWavExtensionKey[] = ".wav";
inline constexpr const char kNewWavClassName[] = "WAVfile";
inline constexpr const char kContentTypeValue[] = "Content Type";
inline constexpr const char kWavContentType[] = "audio/wave";
inline constexpr const char kWavClassDescription[] = "Son au format WAV";
inline constexpr const char kShellKey[] = "Shell";
inline constexpr const char kCommandKey[] = "Command";

// The registered command line: the program's path in double quotes, a
// space, and "%1" in double quotes.
std::string ShellVerbCommandLine(const std::string& programPath);

// Full path of the running program file. Raises qm::Exception when the
// system cannot tell it.
std::string RunningProgramPath();

// Raise qm::Exception (the registry layer's error for the registry) when a
// step fails; nothing is then changed. The caller reports it and ends with
// status 1.
void RegisterShellVerb(const TShellVerb& verb);
void UnregisterShellVerb(const TShellVerb& verb);

// RegisterShellVerb for a given program path instead of the running one.
void RegisterShellVerb(const TShellVerb& verb, const std::string& programPath);

}  // namespace qm
