// SPDX-License-Identifier: GPL-3.0-or-later
// Documents in the encodings a manifest comes in: every text is UTF-8 once
// loaded; an encoding the reader does not know is refused.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "tests/xml/xml_dump.h"
#include "xml/simple_xml.h"

namespace qm {
namespace {

// UTF-16 of an ASCII-and-BMP text given as code units, with its byte-order mark.
std::string Utf16(const std::u16string& units, bool bigEndian) {
  // The mark is U+FEFF in the byte order of the text, which is how a reader tells the two orders
  // apart.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    // U+20AC splits into 20 and AC, written in that order for big-endian and swapped for
    // little-endian. For ASCII the high byte is zero, so the pair is appended as a string of two
    // chars; a C string would end at the zero.
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(SimpleXmlEncoding, TextsAreUtf8WhateverTheFileEncoding) {
  struct Case {
    const char* why;
    std::string input;
    std::string tree;   // Dump of the document element
    // An empty message means the load must succeed, and the tree is compared just in that case.
    std::string error;  // or the exact message
  };
  const std::string latin1Decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  // The expected trees spell out UTF-8 bytes: E9 in ISO-8859-1 becomes C3 A9, and the surrogate
  // pair D834 DD1E is the one character U+1D11E, four bytes long. The cut UTF-16 input gets one
  // extra byte, which makes its length odd.
  const Case cases[] = {
      {"ISO-8859-1: names, values and attributes", latin1Decl + "<r a='\xE9'><N\xE9>D\xE9mo \xE9t\xE9</N\xE9></r>",
       "r[a=\"\xC3\xA9\"](N\xC3\xA9=\"D\xC3\xA9mo \xC3\xA9t\xC3\xA9\")", ""},
      {"the encoding name ignores letter case", "<?xml version='1.0' encoding='latin1' ?><r>\xFF</r>",
       "r=\"\xC3\xBF\"", ""},
      {"windows-1252: the euro sign, a curly quote, and an undefined byte kept as its C1 control",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x80\x92\x81</r>",
       "r=\"\xE2\x82\xAC\xE2\x80\x99\xC2\x81\"", ""},
      {"UTF-16 little-endian by its byte-order mark, a surrogate pair included",
       Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00E9\xD834\xDD1E</r>", false),
       "r=\"\xC3\xA9\xF0\x9D\x84\x9E\"", ""},
      {"UTF-16 big-endian", Utf16(u"<r>\u20AC</r>", true), "r=\"\xE2\x82\xAC\"", ""},
      {"UTF-8 is taken byte for byte, invalid sequences too",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3\xA9\xFF</r>", "r=\"\xC3\xA9\xFF\"", ""},
      {"no declaration means UTF-8", "<r>\xC3\xA9</r>", "r=\"\xC3\xA9\"", ""},
      {"an encoding the C library does not know is refused, even for ASCII",
       "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><r/>", "",
       sxe::FormatXmlError(sxe::kUnknownEncoding, "x-no-such-code")},
      {"any other encoding the C library knows is converted: ISO-8859-15's euro sign",
       "<?xml version=\"1.0\" encoding=\"iso-8859-15\"?><r a='\xA4'>\xBD</r>", "r[a=\"\xE2\x82\xAC\"]=\"\xC5\x93\"", ""},
      {"a multibyte one: Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x82\xA0x</r>",
       "r=\"\xE3\x81\x82x\"", ""},
      {"ASCII alone loads whatever it declares", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><r>a</r>",
       "r=\"a\"", ""},
      {"bytes the declared encoding does not have are refused",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x82</r>", "",
       sxe::FormatXmlError(sxe::kBadEncodedText, "Shift_JIS")},
      {"UTF-16 cut in the middle of a code unit", Utf16(u"<r/>", false) + "<", "", sxe::kBadUtf16},
      {"UTF-16 with a lone surrogate", Utf16(u"<r>\xD834</r>", false), "", sxe::kBadUtf16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TSimpleXML doc;
    TMemoryStream s;
    // The length is passed explicitly because the UTF-16 inputs contain zero bytes.
    s.Write(c.input.data(), static_cast<int64_t>(c.input.size()));
    // Writing leaves the position at the end, and the load reads from the current position.
    s.SetPosition(0);
    std::string error;
    try {
      doc.LoadStream(s);
    } catch (const ESimpleXMLError& e) {
      error = e.what();
    }
    // Compared on success too, so an unexpected error shows its message instead of just a wrong
    // tree.
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(test::Dump(doc.DocumentElement()), c.tree);
    }
  }
}

// An 8-bit document is scanned for bytes above ASCII in blocks before it is
// converted: a single such byte is found wherever it falls, in a full block,
// a partial one or the last few bytes.
TEST(SimpleXmlEncoding, OneHighByteAnywhereInALatin1DocumentIsConverted) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>";
  // The head is 46 bytes long, so the high byte moves through offsets 46 to 185, with four bytes
  // after it each time. A gap in the scan at any of these places would leave E9 unconverted.
  for (size_t pad = 0; pad < 140; ++pad) {
    SCOPED_TRACE(pad);
    const std::string input = head + std::string(pad, 'a') + "\xE9</r>";
    TSimpleXML doc;
    TMemoryStream s;
    s.Write(input.data(), static_cast<int64_t>(input.size()));
    s.SetPosition(0);
    doc.LoadStream(s);
    EXPECT_EQ(test::Dump(doc.DocumentElement()), "r=\"" + std::string(pad, 'a') + "\xC3\xA9\"");
  }
}

TEST(SimpleXmlEncoding, ConvertedStreamIsLeftJustAfterTheDocumentElementInItsOwnBytes) {
  struct Case {
    std::string input;
    int64_t position;
  };
  // Positions count bytes of the input, not of the converted text. The first declaration is 43
  // bytes, and the element adds 3 + 2 + 4 to give 52; counted in UTF-8 it would be 54. The UTF-16
  // row is the 2-byte mark plus 8 code units. High bytes after the element check that the text
  // behind it does not shift the result.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9\xE9</a>rest\xE9", 52},
      {Utf16(u"<a>\u00E9</a>rest", false), 2 + 2 * 8},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xA0</a>rest\x82\xA0", 51},
  };
  for (const Case& c : cases) {
    TSimpleXML doc;
    TMemoryStream s;
    s.Write(c.input.data(), static_cast<int64_t>(c.input.size()));
    s.SetPosition(0);
    doc.LoadStream(s);
    EXPECT_EQ(s.Position(), c.position);
  }
}

TEST(SimpleXmlEncoding, AFileInLatin1LoadsAsUtf8) {
  test::TempDir dir;
  test::WriteText(dir / "m.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<u><n>\xC9t\xE9</n></u>\r\n");
  TSimpleXML doc;
  doc.LoadFile(dir / "m.xml");
  EXPECT_EQ(doc.DocumentElement().Children().Find("n")->Value(), "\xC3\x89t\xC3\xA9");
  // The cast gives null if the first prolog item is not a declaration, so the check below has to
  // stop the test before the pointer is used.
  auto* header = dynamic_cast<TSimpleXMLElemHeader*>(doc.PrologItems().At(0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->Encoding(), "iso-8859-1");  // what the file says
}

}  // namespace
}  // namespace qm
