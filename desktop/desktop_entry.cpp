// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktop_entry.h"

#include <cstdlib>
#include <filesystem>

#include "platform/fs/atomic_replace.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace qm {

namespace {

// Builds the program's desktop entry as a path and a text, leaving the writing to the caller, and
// provides the quoting and escaping its values need. ProgramEntry assembles the text from the menu
// text, IconValue and ExecValue. A command passes through two layers in a fixed order, argument
// quoting first and entry escaping second. Only RefreshDesktopDatabase acts on the disk beyond
// looking: it runs a tool and may remove the MIME cache.
bool IsFile(const std::string& path) {
  // With an error code, a path that cannot be examined counts as no file instead of raising an
  // exception.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The data folders a desktop looks for icons in, most personal first.
std::vector<std::string> DataFolders() {
  std::vector<std::string> folders{DataHomeFolder()};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  // Empty items are skipped: "/a::/b" gives "/a" and "/b". The last item has no colon, so its end
  // is set to the list's size, and the next start, one past that, ends the loop.
  for (size_t start = 0; start <= list.size();) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    if (colon > start) folders.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return folders;
}

std::string ScalableIcon(const std::string& dataFolder, const std::string& id) {
  return dataFolder + "/icons/hicolor/scalable/apps/" + id + ".svg";
}

}  // namespace

std::string QuoteExecArgument(const std::string& arg, bool doublePercent) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%' && doublePercent) out += '%';
    out += c;
  }
  return out + "\"";
}

// For example, "&Convert && Play" becomes "Convert & Play"; a lone '&' at the very end is dropped
// too.
std::string MenuTextWithoutAccelerator(const std::string& menuText) {
  std::string out;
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

std::string ExecValue(const std::string& programPath) {
  // Some launchers look for the Exec line's first word as a file before
  // they turn "%%" back into "%", and refuse the entry when it is missing.
  // A path holding '%' is therefore handed to sh as data ($0, never parsed
  // as code), which starts it.
  std::string command = programPath.find('%') == std::string::npos
                            ? QuoteExecArgument(programPath)
                            : "sh -c " + QuoteExecArgument("exec \"$0\" \"$@\"") + " " + QuoteExecArgument(programPath);
  // The field code stays outside the quotes with a single '%', so the launcher still expands it.
  // Escaping must follow quoting, since a reader undoes it first: a '$' in the path is "\$" once
  // quoted and "\\$" in the file.
  return EscapeEntryValue(command + " %F");
}

std::string IconValue(const TShellVerb& verb, const std::string& programPath) {
  const std::string id = DesktopId(verb);
  for (const auto& folder : DataFolders())
    if (IsFile(ScalableIcon(folder, id))) return id;
  // Two levels up from the program is its prefix: /opt/app/bin/prog gives /opt/app, whose share
  // folder is then searched.
  const std::filesystem::path prefix = std::filesystem::path(programPath).parent_path().parent_path();
  if (std::string beside = ScalableIcon((prefix / "share").string(), id); IsFile(beside)) return beside;
  return id;
}

std::string ApplicationsFolder() { return DataHomeFolder() + "/applications"; }

TDesktopFile ProgramEntry(const TShellVerb& verb, const std::string& programPath) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" + EscapeEntryValue(MenuTextWithoutAccelerator(verb.MenuText)) + "\n";
  if (!verb.DesktopName.empty()) text += "Comment=" + EscapeEntryValue(verb.DesktopName) + "\n";
  text += "Icon=" + EscapeEntryValue(IconValue(verb, programPath)) + "\n";
  text += "Exec=" + ExecValue(programPath) + "\n";
  text += "NoDisplay=true\n"
          "Terminal=false\n";
  return {ApplicationsFolder() + "/" + DesktopId(verb) + ".desktop", text, std::nullopt};
}

std::string FormerEntryFileName(const TShellVerb& verb) { return ApplicationsFolder() + "/" + verb.Key + ".desktop"; }

bool ListsMimeTypes(const std::string& text) {
  // The key counts only at the start of a line, so a longer key that merely ends in "MimeType="
  // does not match.
  for (size_t at = text.find("MimeType="); at != std::string::npos; at = text.find("MimeType=", at + 1))
    if (at == 0 || text[at - 1] == '\n') return true;
  return false;
}

std::string MimeCacheFileName() { return ApplicationsFolder() + "/mimeinfo.cache"; }

void RefreshDesktopDatabase() {
  const std::string folder = ApplicationsFolder();
  TProcess tool;
  if (!tool.StartTool(kDesktopDatabaseTool, {"-q", folder})) return;  // not installed
  // The cache is read only after the tool has ended, so that its result is what gets judged.
  tool.Wait();
  std::optional<std::string> cache;
  fs::ReadFileContents(MimeCacheFileName(), cache);
  // Each cache entry is a "type=ids" line, so a text without '=' holds no entry. When no text was
  // read, nothing is removed.
  if (cache && cache->find('=') == std::string::npos) fs::RemoveFileIfPresent(MimeCacheFileName());
}

}  // namespace qm
