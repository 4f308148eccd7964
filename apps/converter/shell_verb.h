#pragma once
// The command that a converter adds to the file manager's menu for WAV
// files: "install" registers it, "uninstall" removes it.

#include <string>

namespace qm {

struct TShellVerb {
  std::string Key;          // verb key under the class's "Shell" key
  std::string MenuText;     // menu text, '&' before the accelerator letter
  std::string DesktopName;  // program name shown by the desktop entry
};

// Raise a qm::Exception (the registry layer's error) when a value cannot be
// written; the caller reports it and ends with status 1.
void RegisterShellVerb(const TShellVerb& verb);
void UnregisterShellVerb(const TShellVerb& verb);

}  // namespace qm
