// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/file_manager_menus.h"

#include "platform/registry/registry.h"

namespace qm {

TDesktopFile DolphinServiceMenu(const TShellVerb& verb, const std::string& programPath) {
  const std::string name = EscapeEntryValue(MenuTextWithoutAccelerator(verb.MenuText));
  const std::string icon = EscapeEntryValue(IconValue(verb, programPath));
  // A service menu is read for its MimeType and Actions; as an application
  // entry kept out of the menus (NoDisplay) it is also a valid desktop entry.
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" + EscapeEntryValue(verb.DesktopName.empty() ? MenuTextWithoutAccelerator(verb.MenuText) : verb.DesktopName) +
      "\n"
      "Icon=" + icon + "\n"
      "Exec=" + ExecValue(programPath) + "\n"
      "MimeType=" + kSourceMimeTypes + "\n"
      "Actions=convert;\n"
      "NoDisplay=true\n"
      "\n"
      "[Desktop Action convert]\n"
      "Name=" + name + "\n"
      "Icon=" + icon + "\n"
      "Exec=" + ExecValue(programPath) + "\n";
  return {DataHomeFolder() + "/kio/servicemenus/" + DesktopId(verb) + ".desktop", text, 0755u};
}

TDesktopFile NemoAction(const TShellVerb& verb, const std::string& programPath) {
  std::string text =
      "[Nemo Action]\n"
      "Active=true\n"
      "Name=" + EscapeEntryValue(MenuTextWithoutAccelerator(verb.MenuText)) + "\n";
  if (!verb.DesktopName.empty()) text += "Comment=" + EscapeEntryValue(verb.DesktopName) + "\n";
  text += "Icon-Name=" + EscapeEntryValue(IconValue(verb, programPath)) + "\n";
  // Nemo turns only its own field codes into paths and leaves any other '%'
  // as written.
  text += "Exec=" + EscapeEntryValue(QuoteExecArgument(programPath, false) + " %F") + "\n";
  text += "Selection=notnone\n";
  text += std::string("Mimetypes=") + kSourceMimeTypes + "\n";
  text += "Quote=double\n";
  return {DataHomeFolder() + "/nemo/actions/" + DesktopId(verb) + ".nemo_action", text, std::nullopt};
}

TDesktopFile NautilusScript(const TShellVerb& verb, const std::string& programPath) {
  // Nautilus hands over the names as the script's arguments; "--" keeps a
  // file called "install" (or "-j") a file.
  std::string program = "'";
  for (char c : programPath) program += c == '\'' ? std::string("'\\''") : std::string(1, c);
  program += "'";
  std::string text = "#!/bin/sh\n"
                     "# " + verb.DesktopName + ": " + MenuTextWithoutAccelerator(verb.MenuText) + "\n"
                     "exec " + program + " -- \"$@\"\n";
  return {DataHomeFolder() + "/nautilus/scripts/" + MenuTextWithoutAccelerator(verb.MenuText), text, 0755u};
}

TDesktopFile FileManagerAction(const TShellVerb& verb, const std::string& programPath) {
  const std::string name = EscapeEntryValue(MenuTextWithoutAccelerator(verb.MenuText));
  std::string text =
      "[Desktop Entry]\n"
      "Type=Action\n"
      "Name=" + name + "\n"
      "Tooltip=" + EscapeEntryValue(verb.DesktopName) + "\n"
      "Icon=" + EscapeEntryValue(IconValue(verb, programPath)) + "\n"
      "Profiles=convert;\n"
      "\n"
      "[X-Action-Profile convert]\n"
      "Name=" + name + "\n"
      "MimeTypes=" + kSourceMimeTypes + "\n"
      "SelectionCount=>0\n"
      "Exec=" + ExecValue(programPath) + "\n";
  return {DataHomeFolder() + "/file-manager/actions/" + DesktopId(verb) + ".desktop", text, std::nullopt};
}

}  // namespace qm
