#include "apps/converter/shell_verb.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/converter/desktop_entry.h"
#include "platform/base/exception.h"
#include "platform/registry/registry.h"

namespace qm {

std::string ShellVerbCommandLine(const std::string& programPath) { return "\"" + programPath + "\" \"%1\""; }

std::string RunningProgramPath() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0 || static_cast<size_t>(n) == path.size())
    throw Exception(std::string("Cannot find the running program's path: ") + std::strerror(n < 0 ? errno : ENAMETOOLONG));
  path.resize(static_cast<size_t>(n));
  return path;
}

void RegisterShellVerb(const TShellVerb& verb) { RegisterShellVerb(verb, RunningProgramPath()); }

void RegisterShellVerb(const TShellVerb& verb, const std::string& programPath) {
  {
    TRegistry reg;
    reg.OpenKey(kWavExtensionKey, true);
    std::string className;
    try {
      className = reg.ReadString("");
    } catch (const ERegistryException&) {
      // A class name that cannot be read is replaced like a missing one.
    }
    const bool newClass = className.empty();
    if (newClass) {
      reg.WriteString("", kNewWavClassName);
      reg.WriteString(kContentTypeValue, kWavContentType);
      className = kNewWavClassName;
    }
    reg.CloseKey();

    reg.OpenKey(className, true);
    if (newClass) reg.WriteString("", kWavClassDescription);
    reg.OpenKey(kShellKey, true);
    reg.OpenKey(verb.Key, true);
    reg.WriteString("", verb.MenuText);
    reg.OpenKey(kCommandKey, true);
    reg.WriteString("", ShellVerbCommandLine(programPath));
    reg.CloseKey();
  }  // the registry's lock is released before the desktop is touched
  WriteDesktopEntry(verb, programPath);
}

void UnregisterShellVerb(const TShellVerb& verb) {
  {
    TRegistry reg;
    // Without a class name there is no verb of ours to remove, so nothing
    // is created either: a missing key stays missing.
    std::string className;
    if (reg.OpenKey(kWavExtensionKey, false)) className = reg.ReadString("");
    reg.CloseKey();
    if (!className.empty() && reg.OpenKey(className, false) && reg.OpenKey(kShellKey, false))
      reg.DeleteKey(verb.Key);
    reg.CloseKey();
  }
  RemoveDesktopEntry(verb);
}

}  // namespace qm
