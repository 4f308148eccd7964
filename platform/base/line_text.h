// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A name quoted in a message line is made printable first, so that one
// message is always one line: a file name may hold any byte but '/' and NUL,
// a carriage return and line feed included.

#include <cstdio>
#include <string>
#include <string_view>

namespace qm {

// `text` with its control characters written out: "\r", "\n", "\t", and
// "\xHH" for the others (and DEL). Every other byte, UTF-8 included, stays.
inline std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace qm
