// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/thunar_actions.h"

#include "desktop/desktop_entry.h"
#include "platform/base/exception.h"
#include "platform/registry/registry.h"

namespace qm {

namespace {

constexpr const char kActionsEnd[] = "</actions>";

std::string EscapeXml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One word for the shell that Thunar hands the command to: in single
// quotes, each quote of its own written '\''. Thunar reads "%%" as '%'.
std::string ShellWord(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out + "'";
}

// The start of `pos`'s line when only blanks precede it there, else `pos`.
size_t LineStartBefore(const std::string& text, size_t pos) {
  if (pos == 0) return 0;
  const size_t last = text.find_last_not_of(" \t", pos - 1);
  if (last == std::string::npos) return 0;
  return text[last] == '\n' ? last + 1 : pos;
}

std::string UniqueIdElement(const TShellVerb& verb) { return "<unique-id>" + EscapeXml(DesktopId(verb)) + "</unique-id>"; }

// [begin, end) of our element with its indentation and line ending; false
// when the text holds none.
bool FindOurAction(const std::string& text, const TShellVerb& verb, size_t& begin, size_t& end) {
  const size_t id = text.find(UniqueIdElement(verb));
  if (id == std::string::npos) return false;
  begin = text.rfind("<action>", id);
  end = text.find("</action>", id);
  if (begin == std::string::npos || end == std::string::npos) return false;
  end += std::string("</action>").size();
  begin = LineStartBefore(text, begin);
  if (text.compare(end, 2, "\r\n") == 0) end += 2;
  else if (end < text.size() && text[end] == '\n') end += 1;
  return true;
}

}  // namespace

std::string ThunarActionsFileName() { return ConfigHomeFolder() + "/Thunar/uca.xml"; }

std::string EmptyThunarActions() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n"; }

std::string ThunarAction(const TShellVerb& verb, const std::string& programPath) {
  return "<action>\n"
         "\t<icon>" + EscapeXml(IconValue(verb, programPath)) + "</icon>\n"
         "\t<name>" + EscapeXml(MenuTextWithoutAccelerator(verb.MenuText)) + "</name>\n"
         "\t<submenu></submenu>\n"
         "\t" + UniqueIdElement(verb) + "\n"
         "\t<command>" + EscapeXml(ShellWord(programPath) + " %F") + "</command>\n"
         "\t<description>" + EscapeXml(verb.DesktopName) + "</description>\n"
         "\t<range></range>\n"
         "\t<patterns>" + std::string(kThunarPatterns) + "</patterns>\n"
         "\t<audio-files/>\n"
         "\t<text-files/>\n"
         "</action>\n";
}

std::string WithThunarAction(const std::string& text, const TShellVerb& verb, const std::string& action,
                             const std::string& fileName) {
  const std::string base = text.empty() ? EmptyThunarActions() : text;
  size_t begin, end;
  if (FindOurAction(base, verb, begin, end)) return base.substr(0, begin) + action + base.substr(end);
  const size_t close = base.rfind(kActionsEnd);
  if (close == std::string::npos) throw Exception(std::string(kThunarActionsUnreadable) + " : " + fileName);
  // Before the closing tag's line; right before the tag when something
  // shares its line, so that removing the action gives the text back.
  const size_t at = LineStartBefore(base, close);
  return base.substr(0, at) + action + base.substr(at);
}

std::string WithoutThunarAction(const std::string& text, const TShellVerb& verb) {
  size_t begin, end;
  if (!FindOurAction(text, verb, begin, end)) return text;
  return text.substr(0, begin) + text.substr(end);
}

}  // namespace qm
