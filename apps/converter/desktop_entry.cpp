/*
 * Builds, installs and removes the desktop entry through which a file manager offers a converter's
 * command. The text is assembled from a verb and the program's path, with each value passing
 * through the escaping helpers, and the file name comes from the verb's key, so writing and
 * removing meet at the same file. Both operations run the database tool only after the file has
 * really changed. File errors are raised as exceptions, while a failing tool goes unreported.
 */
#include "apps/converter/desktop_entry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/base/exception.h"
#include "platform/registry/atomic_file.h"
#include "platform/registry/registry.h"

extern char** environ;

namespace qm {

namespace {

std::string ApplicationsFolder() { return DataHomeFolder() + "/applications"; }

// Escapes of every string value of a desktop entry.
std::string EscapeEntryValue(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (char c = s[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;  // a leading space would be dropped
      default: out += c;
    }
  }
  return out;
}

// One argument of an Exec line, in double quotes: inside them '"', '`', '$'
// and '\' need a backslash, and '%' is doubled so it is not a field code.
std::string QuoteExecArgument(const std::string& arg) {
  // For example, the path /opt/50%/a$b becomes "/opt/50%%/a\$b", quotes included.
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// Runs the desktop database tool over the folder when it is installed; its
// outcome only decides how soon desktops notice, so it is not checked.
void RefreshDesktopDatabase(const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawnp takes an array of non-const char pointers, so each argument needs a writable
  // string that lives until the call returns.
  std::string tool = kDesktopDatabaseTool, quiet = "-q", dir = folder;
  char* argv[] = {tool.data(), quiet.data(), dir.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;  // not installed
  int status = 0;
  // Waits for the child so that it does not stay a zombie; a wait cut short by a signal is started
  // again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string MenuTextWithoutAccelerator(const std::string& menuText) {
  std::string out;
  // "&Save && Exit" gives "Save & Exit". A pair is consumed whole, so its second '&' is not read
  // as a new accelerator, and a lone '&' at the end is dropped.
  for (size_t i = 0; i < menuText.size(); ++i) {
    if (menuText[i] != '&') {
      out += menuText[i];
    } else if (i + 1 < menuText.size() && menuText[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

std::string DesktopEntryFileName(const TShellVerb& verb) { return ApplicationsFolder() + "/" + verb.Key + ".desktop"; }

std::string DesktopEntryText(const TShellVerb& verb, const std::string& programPath) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" + EscapeEntryValue(MenuTextWithoutAccelerator(verb.MenuText)) + "\n";
  if (!verb.DesktopName.empty()) text += "Comment=" + EscapeEntryValue(verb.DesktopName) + "\n";
  // The order matters: a reader undoes the string escapes first and the Exec quoting second, so
  // quoting is applied first here. A backslash in the path becomes two by quoting and four by
  // escaping. The %f stays outside the quotes, where it is still a field code for the chosen file.
  text += "Exec=" + EscapeEntryValue(QuoteExecArgument(programPath) + " %f") + "\n";
  text += std::string("MimeType=") + kWavMimeTypes + "\n";
  text += "NoDisplay=true\n"
          "Terminal=false\n";
  return text;
}

void WriteDesktopEntry(const TShellVerb& verb, const std::string& programPath) {
  const std::string fileName = DesktopEntryFileName(verb);
  if (std::string reason = ReplaceFileContents(fileName, DesktopEntryText(verb, programPath)); !reason.empty())
    throw Exception(std::string(kCannotWriteDesktopEntry) + " " + fileName + ": " + reason);
  RefreshDesktopDatabase(ApplicationsFolder());
}

void RemoveDesktopEntry(const TShellVerb& verb) {
  const std::string fileName = DesktopEntryFileName(verb);
  if (::unlink(fileName.c_str()) != 0) {
    // Neither the file nor, with ENOENT or ENOTDIR, perhaps its folder exists, so nothing changed
    // and the database needs no refresh.
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw Exception(std::string(kCannotRemoveDesktopEntry) + " " + fileName + ": " + std::strerror(errno));
  }
  RefreshDesktopDatabase(ApplicationsFolder());
}

}  // namespace qm
