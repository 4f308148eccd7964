// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "text/text_encoding.h"

namespace qm {
namespace {

// Checks the conversions of text between encodings. TextToUtf8 falls back on windows-1252 and
// gives valid UTF-8 for each input here, while Utf8ToLatin1 and Utf16ToUtf8 return nullopt rather
// than a damaged text. TIconv, the general converter, refuses an unknown encoding when it is
// constructed, before any text is given.
TEST(TextEncoding, TextIsUtf8WhenValidAndWindows1252Otherwise) {
  struct Case {
    const char* why;
    std::string in, out;
  } cases[] = {
      {"valid UTF-8 stays as it is", "\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1", "été 東"},
      {"a lone accented byte is windows-1252", "\xE9t\xE9", "été"},
      {"0x80 is the euro sign there, not Latin-1's control", "\x80", "€"},
      {"an overlong form is not UTF-8", "\xC0\xAF", "À¯"},
      {"an encoded surrogate is not UTF-8", "\xED\xA0\x80", "í\xC2\xA0€"},
      {"a sequence cut short at the end is not UTF-8", "ab\xC3", "abÃ"},
      {"past U+10FFFF is not UTF-8", "\xF4\x90\x80\x80", "ô\xEF\xBF\xBD€€"},
      {"a byte windows-1252 leaves undefined becomes U+FFFD, the rest stays", "\x81x\xE9", "\xEF\xBF\xBDxé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(TextToUtf8(c.in), c.out);
    EXPECT_TRUE(IsValidUtf8(TextToUtf8(c.in)));
  }
}

TEST(TextEncoding, Latin1OnlyWhenEveryCharacterFits) {
  EXPECT_EQ(Utf8ToLatin1("Zoë ÿ"), std::optional<std::string>("Zo\xEB \xFF"));
  EXPECT_EQ(Utf8ToLatin1("5 €"), std::nullopt);  // the euro is windows-1252, not Latin-1
  EXPECT_EQ(Utf8ToLatin1("東京"), std::nullopt);
  EXPECT_EQ(Utf8ToLatin1("\xE9"), std::nullopt);  // not UTF-8 to begin with
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(TextEncoding, Utf16BytesOfEitherOrderBecomeUtf8) {
  // The flag is true for big-endian. The second character needs a surrogate pair: D834 DD1E gives
  // 0x10000 + 0x34 * 0x400 + 0x11E = U+1D11E. The explicit length keeps the zero byte inside the
  // string.
  EXPECT_EQ(Utf16ToUtf8(std::string("\xE9\x00\x34\xD8\x1E\xDD", 6), false), "é𝄞");
  EXPECT_EQ(Utf16ToUtf8(std::string("\x00\xE9\xD8\x34\xDD\x1E", 6), true), "é𝄞");
  EXPECT_EQ(Utf16ToUtf8(std::string("\xE9\x00\x34", 3), false), std::nullopt);        // odd length
  EXPECT_EQ(Utf16ToUtf8(std::string("\x34\xD8\x41\x00", 4), false), std::nullopt);    // lone surrogate
}

TEST(TextEncoding, ConversionsTheLibraryLacksAreOurErrors) {
  try {
    TIconv("UTF-8", "NO-SUCH-ENCODING");
    FAIL() << "an unknown encoding was accepted";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("NO-SUCH-ENCODING"), std::string::npos);
  }
  // A stateful encoding ends its shift state: the whole text comes out.
  EXPECT_EQ(TIconv("UTF-8", "ISO-2022-JP").Convert("\x1B$B\x45\x6C\x35\x7E\x1B(B"), "東京");
  // The character has no place in Latin-1; with true as the second argument the answer is nullopt,
  // not a replacement character.
  EXPECT_EQ(TIconv("ISO-8859-1", "UTF-8").Convert("東", true), std::nullopt);
}

}  // namespace
}  // namespace qm
