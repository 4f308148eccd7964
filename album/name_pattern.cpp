// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/name_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qm {

namespace {

constexpr const char* kLetters = "altndg%";

// A value as one piece of a name: nothing in it may start a folder.
std::string Safe(std::string value) {
  for (char& c : value)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  if (value == "." || value == "..") value = "_";
  return value;
}

std::string TrackNumber(const TAudioTags& tags) {
  std::string n = tags.Get("TRACKNUMBER");
  // "3/12" counts as 3.
  n = n.substr(0, n.find('/'));
  if (!n.empty() && std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const long v = std::strtol(n.c_str(), nullptr, 10);
    if (v < 10) return "0" + std::to_string(v);
    return std::to_string(v);
  }
  return Safe(n);
}

std::string Value(char letter, const TAudioTags& tags) {
  switch (letter) {
    case 'a': return Safe(tags.Get("ARTIST"));
    case 'l': return Safe(tags.Get("ALBUM"));
    case 't': return Safe(tags.Get("TITLE"));
    case 'n': return TrackNumber(tags);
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
  std::string name;
  for (size_t i = 0; i < p.Pattern.size(); ++i) {
    if (p.Pattern[i] == '%' && i + 1 < p.Pattern.size()) {
      name += Value(p.Pattern[++i], tags);
    } else {
      name += p.Pattern[i];
    }
  }
  // An empty value at the end ("%n %t" of an untitled hidden track) leaves
  // its separator behind: "00 " names the file "00 .OGG". The spaces and
  // the " -" that joined it go with it.
  for (size_t base = name.find_last_of('/') + 1;;) {  // npos + 1 is 0
    if (name.size() > base + 1 && name.back() == ' ') name.pop_back();
    else if (name.size() > base + 2 && name.ends_with(" -")) name.resize(name.size() - 2);
    else break;
  }
  const size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty()) return {};
  const bool keeps = std::any_of(p.Keeps.begin(), p.Keeps.end(), [&](const std::string& e) {
    return last.size() > e.size() && EndsWithNoCase(last, e);
  });
  return keeps ? name : name + p.Extension;
}

}  // namespace qm
