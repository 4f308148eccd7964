// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/name_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qm {

namespace {

constexpr const char* kLetters = "aAltndDg%";

// A value as one piece of a name: nothing in it may start a folder.
std::string Safe(std::string value) {
  for (char& c : value)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  if (value == "." || value == "..") value = "_";
  return value;
}

// A number tag: "3/12" counts as 3, written on `digits` digits at least.
std::string Number(const TAudioTags& tags, const char* field, int digits) {
  std::string n = tags.Get(field);
  n = n.substr(0, n.find('/'));
  if (!n.empty() && std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const std::string v = std::to_string(std::strtol(n.c_str(), nullptr, 10));
    return std::string(v.size() < static_cast<size_t>(digits) ? digits - v.size() : 0, '0') + v;
  }
  return Safe(n);
}

std::string Value(char letter, const TAudioTags& tags) {
  switch (letter) {
    case 'a': return Safe(tags.Get("ARTIST"));
    case 'A': return Safe(!tags.Get("ALBUMARTIST").empty() ? tags.Get("ALBUMARTIST") : tags.Get("ARTIST"));
    case 'l': return Safe(tags.Get("ALBUM"));
    case 't': return Safe(tags.Get("TITLE"));
    case 'n': return Number(tags, "TRACKNUMBER", 2);
    case 'D': return Number(tags, "DISCNUMBER", 1);
    case 'd': return Safe(tags.Get("DATE"));
    case 'g': return Safe(tags.Get("GENRE"));
    default: return "%";
  }
}

bool EndsWithNoCase(const std::string& s, const std::string& end) {
  if (end.size() > s.size()) return false;
  return std::equal(end.rbegin(), end.rend(), s.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

std::string UnknownPatternLetter(const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 >= pattern.size()) return "%";
    if (std::string(kLetters).find(pattern[i + 1]) == std::string::npos) return pattern.substr(i, 2);
    ++i;
  }
  return {};
}

std::string ExpandNamePattern(const TNamePattern& p, const TAudioTags& tags) {
  // One part of the name per "/" of the pattern; a part that comes out
  // empty or climbing ("..", or "." made by a value) would lead the name
  // out of its folder or to the root, so it becomes "_".
  std::string name, part;
  bool valued = false;
  const auto endPart = [&] {
    if (part.empty() || part == ".." || (part == "." && valued)) part = "_";
    name += part + "/";
    part.clear();
    valued = false;
  };
  for (size_t i = 0; i < p.Pattern.size(); ++i) {
    if (p.Pattern[i] == '/') {
      endPart();
    } else if (p.Pattern[i] == '%' && i + 1 < p.Pattern.size()) {
      part += Value(p.Pattern[++i], tags);
      valued = true;
    } else {
      part += p.Pattern[i];
    }
  }
  // An empty value at the end ("%n %t" of an untitled hidden track) leaves
  // its separator behind: "00 " names the file "00 .OGG". The spaces and
  // the " -" that joined it go with it.
  for (;;) {
    if (part.size() > 1 && part.back() == ' ') part.pop_back();
    else if (part.size() > 2 && part.ends_with(" -")) part.resize(part.size() - 2);
    else break;
  }
  // The file name itself: nothing stands in for an empty one.
  if (part.empty() || part == "." || part == "..") return {};
  const std::string& last = part;
  const bool keeps = std::any_of(p.Keeps.begin(), p.Keeps.end(), [&](const std::string& e) {
    return last.size() > e.size() && EndsWithNoCase(last, e);
  });
  return name + part + (keeps ? "" : p.Extension);
}

}  // namespace qm
