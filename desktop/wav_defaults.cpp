/*
 * Turns the desktop's current choices into explicit lines of mimeapps.list text and takes those
 * lines out again. QueryDesktopDefaults gets the choices from GIO, and AddDefaultLines merges them
 * and reports in `added` what it really wrote. That list goes through FormatPinned and ParsePinned
 * as text and comes back to RemoveDefaultLines as `pinned`. The add, remove, format and parse
 * steps work on strings alone, so reading and writing the files is left to the caller.
 */
#include "desktop/wav_defaults.h"

#include <gio/gio.h>

#include "platform/registry/registry.h"

namespace qm {

namespace {

constexpr const char kDefaultsGroup[] = "[Default Applications]";

struct TLine {
  std::string Text;     // as read, line ending included
  std::string Content;  // trimmed, without line ending
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Joining the Text of all lines gives the input back exactly, which lets the editing functions
// copy untouched lines through. Only the last line can lack its '\n', and empty input gives no
// lines.
std::vector<TLine> SplitLines(const std::string& text) {
  std::vector<TLine> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string raw = text.substr(pos, end - pos);
    lines.push_back({raw, Trim(raw)});
    pos = end;
  }
  return lines;
}

// The first line decides for the whole text; empty text gets "\n".
std::string LineEnding(const std::vector<TLine>& lines) {
  return !lines.empty() && lines[0].Text.size() >= 2 && lines[0].Text.ends_with("\r\n") ? "\r\n" : "\n";
}

bool IsGroup(const TLine& line) { return !line.Content.empty() && line.Content[0] == '['; }

// "type=value" split at its first '='; false for other lines.
bool SplitEntry(const TLine& line, std::string& key, std::string& value) {
  if (line.Content.empty() || line.Content[0] == '#' || IsGroup(line)) return false;
  size_t eq = line.Content.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(line.Content.substr(0, eq));
  value = Trim(line.Content.substr(eq + 1));
  return true;
}

// [first, end) of the defaults group's lines after its header; first == 0
// when there is no such group.
void FindGroup(const std::vector<TLine>& lines, size_t& header, size_t& end) {
  // Without the group both stay at lines.size(): callers test `header` for that, and a loop from
  // header + 1 to `end` does not run.
  header = end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].Content == kDefaultsGroup) {
      header = i;
      for (end = i + 1; end < lines.size() && !IsGroup(lines[end]); ++end) {
      }
      return;
    }
}

}  // namespace

std::vector<TWavDefault> QueryDesktopDefaults(const std::vector<std::string>& mimeTypes) {
  std::vector<TWavDefault> defaults;
  for (const auto& type : mimeTypes) {
    gchar* contentType = g_content_type_from_mime_type(type.c_str());
    GAppInfo* app = g_app_info_get_default_for_type(contentType ? contentType : type.c_str(), FALSE);
    g_free(contentType);
    if (!app) continue;
    // The id belongs to `app`, so it is copied into the list before the unref; an app without an
    // id is left out.
    if (const char* id = g_app_info_get_id(app)) defaults.push_back({type, id});
    g_object_unref(app);
  }
  return defaults;
}

std::string MimeAppsListFileName() { return ConfigHomeFolder() + "/mimeapps.list"; }

std::string PinnedDefaultsFileName() { return DataHomeFolder() + "/quillmoor/wav-defaults.list"; }

std::string AddDefaultLines(const std::string& mimeApps, const std::vector<TWavDefault>& defaults,
                            std::vector<TWavDefault>& added) {
  added.clear();
  const std::vector<TLine> lines = SplitLines(mimeApps);
  const std::string eol = LineEnding(lines);
  size_t header, end;
  FindGroup(lines, header, end);
  std::string newLines;
  for (const auto& d : defaults) {
    bool present = false;
    std::string key, value;
    for (size_t i = header + 1; i < end && !present; ++i)
      present = SplitEntry(lines[i], key, value) && key == d.MimeType;
    // A type given twice in `defaults` gets one line, from its first occurrence.
    for (const auto& a : added) present = present || a.MimeType == d.MimeType;
    if (present) continue;
    newLines += d.MimeType + "=" + d.DesktopId + ";" + eol;
    added.push_back(d);
  }
  if (added.empty()) return mimeApps;

  std::string out;
  if (header == lines.size()) {
    out = mimeApps;
    // An unfinished last line is closed first, then a blank line parts it from the new group:
    // "a=b" becomes "a=b", blank, header. Empty text starts with the header itself.
    if (!out.empty() && out.back() != '\n') out += eol;
    if (!out.empty()) out += eol;
    return out + kDefaultsGroup + eol + newLines;
  }
  // After the group's last entry, before the blank lines that part it from
  // the next group.
  size_t at = end;
  while (at > header + 1 && lines[at - 1].Content.empty()) --at;
  // With the header at 0, an entry at 1, a blank at 2 and the next group at 3, `end` is 3 and `at`
  // is 2, so the new lines land right after the entry.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == at) out += newLines;
    out += lines[i].Text;
    if (i + 1 == lines.size() && out.back() != '\n') out += eol;
  }
  // The loop never reaches i == lines.size(), so a group that runs to the end of the text gets its
  // lines here.
  if (at == lines.size()) out += newLines;
  return out;
}

std::string RemoveDefaultLines(const std::string& mimeApps, const std::vector<TWavDefault>& pinned) {
  const std::vector<TLine> lines = SplitLines(mimeApps);
  size_t header, end;
  FindGroup(lines, header, end);
  if (header == lines.size()) return mimeApps;
  std::vector<bool> drop(lines.size(), false);
  bool anyLeft = false;
  for (size_t i = header + 1; i < end; ++i) {
    std::string key, value;
    if (!SplitEntry(lines[i], key, value)) {
      // A comment or other non-entry line counts as content and keeps the group alive; blank lines
      // do not.
      anyLeft = anyLeft || !lines[i].Content.empty();
      continue;
    }
    bool ours = false;
    // The ";" form is what AddDefaultLines writes. A value extended since, such as
    // "player.desktop;other.desktop;", matches neither form and stays.
    for (const auto& p : pinned) ours = ours || (key == p.MimeType && (value == p.DesktopId || value == p.DesktopId + ";"));
    drop[i] = ours;
    anyLeft = anyLeft || !ours;
  }
  if (!anyLeft) {
    // The group is empty now and goes; at the end of the file the blank
    // lines that led to it go too (as AddDefaultLines appends it), elsewhere
    // they keep the groups around it apart.
    size_t from = header;
    if (end == lines.size())
      while (from > 0 && lines[from - 1].Content.empty()) --from;
    for (size_t i = from; i < end; ++i) drop[i] = true;
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!drop[i]) out += lines[i].Text;
  return out;
}

std::string FormatPinned(const std::vector<TWavDefault>& pinned) {
  std::string out;
  for (const auto& p : pinned) out += p.MimeType + "=" + p.DesktopId + "\n";
  return out;
}

std::vector<TWavDefault> ParsePinned(const std::string& text) {
  std::vector<TWavDefault> pinned;
  for (const auto& line : SplitLines(text)) {
    size_t eq = line.Content.find('=');
    // Lines without '=' or with nothing before it are skipped.
    if (eq != std::string::npos && eq > 0) pinned.push_back({line.Content.substr(0, eq), line.Content.substr(eq + 1)});
  }
  return pinned;
}

}  // namespace qm
