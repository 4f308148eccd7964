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
// Registering also writes the program's desktop entry (desktop_entry.h);
// removing the verb removes it.

#include <string>

namespace qm {

struct TShellVerb {
  std::string Key;          // verb key under the class's "Shell" key
  std::string MenuText;     // menu text, '&' before the accelerator letter
  std::string DesktopName;  // program name shown by the desktop entry
};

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

// Raise a qm::Exception (the registry layer's error) when a value cannot be
// written; the caller reports it and ends with status 1.
void RegisterShellVerb(const TShellVerb& verb);
void UnregisterShellVerb(const TShellVerb& verb);

// RegisterShellVerb for a given program path instead of the running one.
void RegisterShellVerb(const TShellVerb& verb, const std::string& programPath);

}  // namespace qm
