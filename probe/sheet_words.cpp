// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/sheet_words.h"

namespace qm::sources {

// Scans left to right, skipping blanks before each word, so an empty or blank line gives no words.
std::vector<std::string_view> SheetWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const size_t last = line.rfind('"');
      // An unclosed quote finds itself as the last one; its word then runs to the line's end.
      const size_t stop = last > i ? last : line.size();
      words.push_back(line.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else {
      // A quote inside an unquoted word stays in it.
      size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

}  // namespace qm::sources
