// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/former_defaults.h"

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

std::string MimeAppsListFileName() { return ConfigHomeFolder() + "/mimeapps.list"; }

std::string PinnedDefaultsFileName() { return DataHomeFolder() + "/quillmoor/wav-defaults.list"; }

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
      anyLeft = anyLeft || !lines[i].Content.empty();
      continue;
    }
    bool ours = false;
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

std::vector<TWavDefault> ParsePinned(const std::string& text) {
  std::vector<TWavDefault> pinned;
  for (const auto& line : SplitLines(text)) {
    size_t eq = line.Content.find('=');
    if (eq != std::string::npos && eq > 0) pinned.push_back({line.Content.substr(0, eq), line.Content.substr(eq + 1)});
  }
  return pinned;
}

}  // namespace qm
