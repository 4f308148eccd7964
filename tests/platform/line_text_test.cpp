// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/base/line_text.h"

namespace qm {
namespace {

TEST(LineText, ControlCharactersAreWrittenOutAndEverythingElseStays) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a.wav", "a.wav"},
      {"song\r\n.wav", "song\\r\\n.wav"},       // the CR LF a manifest line may end with
      {"tab\there", "tab\\there"},
      {std::string("n\0ul", 4), "n\\x00ul"},     // any other control byte as hex
      {"bell\x07\x1b\x7f", "bell\\x07\\x1B\\x7F"},
      {"caf\xc3\xa9 \\x", "caf\xc3\xa9 \\x"},    // UTF-8 and backslashes unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm
