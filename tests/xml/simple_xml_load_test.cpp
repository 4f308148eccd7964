// SPDX-License-Identifier: GPL-3.0-or-later
// Loading: the tree or the error for a table of small documents, every
// truncated prefix of a document, and what a load leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/xml/xml_dump.h"
#include "xml/simple_xml.h"

namespace qm {
namespace {

using sxe::FormatXmlError;

// The stream comes back rewound, so a caller can read it at once and compare positions with
// offsets in the text.
TMemoryStream StreamOf(const std::string& text) {
  TMemoryStream s;
  s.Write(text.data(), static_cast<int64_t>(text.size()));
  s.SetPosition(0);
  return s;
}

// Loads `text`; returns the error message, or "" on success.
std::string Load(TSimpleXML& doc, const std::string& text) {
  // This stream is gone when the function returns, while the callers go on to dump the tree, so a
  // loaded document must not depend on its source stream.
  TMemoryStream s = StreamOf(text);
  try {
    // Only the parser's own error becomes a returned text. Another exception, such as a stream
    // error, passes through and fails the test.
    doc.LoadStream(s);
  } catch (const ESimpleXMLError& e) {
    return e.what();
  }
  return "";
}

// One row of the table. The prolog is compared after failed loads as well, the tree just after
// successful ones, so a failing row leaves the tree empty.
struct Case {
  const char* why;
  std::string input;
  std::string prolog;  // DumpProlog after the load
  std::string tree;    // Dump of DocumentElement after a successful load
  std::string error;   // the exact message, or "" when the load succeeds
};

const std::vector<Case>& Cases() {
  // Built once and shared by two tests, so neither may change it. In the dumps, #h, #c, #d and #t
  // mark a declaration, a comment, CDATA and text, square brackets hold attributes and parentheses
  // hold children. A number behind a reference is cut to 8 bits: 321 is 0x141, which leaves 0x41,
  // the letter A. Rows that must load come first; the blank line starts a run of rows that must
  // fail.
  static const std::vector<Case> cases = {
      {"an empty file is an empty document", "", "", "", ""},
      {"declaration and comments alone make an empty document",
       "<?xml version=\"1.0\"?>\r\n<!-- a --><!--b-->", "#h(1.0,,no) #c\" a \" #c\"b\"", "", ""},
      {"the prolog keeps declaration and comments in order",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><!--1-->\n<!--2--><root/>",
       "#h(1.0,UTF-8,yes) #c\"1\" #c\"2\"", "root", ""},
      {"a declaration without attributes empties version and encoding", "<?xml ?><r/>", "#h(,,no)", "r",
       ""},
      {"a foreign processing instruction swallows the rest of the file", "<?php echo 1; ?><a><b/></a>", "",
       "", ""},
      {"<?xml followed by a tab is no declaration", "<?xml\tversion=\"1.0\"?><a/>", "", "", ""},
      {"a DOCTYPE keeps its internal subset, trimmed",
       "<!DOCTYPE r [ <!ELEMENT r (#PCDATA)> ]  >\n<r/>", "#doctype\"r [ <!ELEMENT r (#PCDATA)> ]\"", "r",
       ""},
      {"a stylesheet keeps its attributes, undecoded (it has no document)",
       "<?xml-stylesheet type=\"text/xsl\" href=\"a&amp;b\"?><r/>",
       "#sheet[type=\"text/xsl\" href=\"a&amp;b\"]", "r", ""},
      {"whatever follows the document element is ignored", "<a>x</a> trailing <<< & </b> garbage", "",
       "a=\"x\"", ""},
      {"leading whitespace dropped, space runs folded, one trailing space kept", "<a>  x   y  </a>", "",
       "a=\"x y \"", ""},
      {"a value on a line of its own ends in CR LF", "<a>\r\n  C:/x.txt\r\n</a>", "",
       "a=\"C:/x.txt\\r\\n\"", ""},
      {"tabs and line feeds inside a value stay as they are", "<a>x\t\t y\n\n z</a>", "",
       "a=\"x\\t\\t y\\n\\n z\"", ""},
      {"a comment and a text give two children and no value", "<a><!--c-->text</a>", "",
       "a(#c\"c\" #t\"text\")", ""},
      {"a CDATA section alone is a child, not a value", "<a><![CDATA[<x>&amp;]]></a>", "",
       "a(#d\"<x>&amp;\")", ""},
      {"mixed content keeps text runs between elements", "<a>x <b>y</b> z</a>", "",
       "a(#t\"x \" b=\"y\" #t\"z\")", ""},
      {"self-closing and empty pairs are alike", "<r><a/><b></b><c /></r>", "", "r(a b c)", ""},
      {"named entities decode without regard to case", "<a>&AMP;&lt;&Gt;&apos;&QUOT;</a>", "",
       "a=\"&<>'\"\"", ""},
      {"character references keep their low 8 bits", "<b>&#65;&#x41;&#X41;&#321;</b>", "", "b=\"AAAA\"",
       ""},
      {"zero and unterminated references stay after a decoded one", "<c>&amp;&#0;&#65</c>", "",
       "c=\"&&#0;&#65\"", ""},
      {"malformed references and unknown entities stay", "<d>&#65 x;&unknown;&#-5;&#x;&#99999999999;</d>",
       "", "d=\"&#65 x;&unknown;&#-5;&#x;&#99999999999;\"", ""},
      {"a value is decoded once", "<a>&amp;lt;</a>", "", "a=\"&lt;\"", ""},
      {"attributes keep order, duplicates, prefixes; values decode",
       "<a x=\"1\" y = '2' p:z=\"&lt;\" x=\"3\"/>", "", "a[x=\"1\" y=\"2\" p:z=\"<\" x=\"3\"]", ""},
      {"attribute values hold the other quote, > and line breaks", "<a t='say \"hi\"' u=\"a>b\r\nc\"/>", "",
       "a[t=\"say \"hi\"\" u=\"a>b\\r\\nc\"]", ""},
      {"an unfinished attribute at the end of the data is dropped", "<a x=\"1\" y=\"2", "", "[x=\"1\"]", ""},
      {"a start tag reading p:x records the prefix; </x> closes it",
       "<p:x a:b=\"1\"><q:y/></x>", "", "p:x[a:b=\"1\"](q:y)", ""},
      {"the end tag may repeat the prefix", "<p:x>v</p:x>", "", "p:x=\"v\"", ""},
      {"three dashes before > do not end a comment", "<r><!-- a --->b --></r>", "",
       "r(#c\" a --->b \")", ""},
      {"three brackets before > do not end a CDATA section", "<r><![CDATA[a]]]>b]]></r>", "",
       "r(#d\"a]]]>b\")", ""},
      {"a ? after the attributes joins the name", "<r x='1'?></r?>", "", "r?[x=\"1\"]", ""},
      {"a document cut in a child's start tag fails on the parent", "<r><a", "", "",
       FormatXmlError(sxe::kEndTag, "r", "")},

      {"a byte-order mark is text in the prolog", "\xEF\xBB\xBF<a/>", "", "", sxe::kPrologText},
      {"text before the document element", "x<r/>", "", "", sxe::kPrologText},
      {"whitespace right after < of the document element", "< r/>", "", "", sxe::kNoName},
      {"whitespace right after < of a child", "<r>< a/></r>", "", "", sxe::kNoName},
      {"a tab right after < of a child", "<r><\ta/></r>", "", "", sxe::kNoName},
      {"an unquoted attribute value names its first byte", "<r a=1/>", "", "",
       FormatXmlError(sxe::kPropQuote, "1")},
      {"an attribute name followed directly by >", "<r a>", "", "", FormatXmlError(sxe::kPropChar, ">")},
      {"a stray byte between attributes", "<r a=\"1\" ;/>", "", "", FormatXmlError(sxe::kPropChar, ";")},
      {"a stray byte after an attribute name", "<r a b=\"1\"/>", "", "", FormatXmlError(sxe::kPropChar, "b")},
      {"a / not followed by >", "<r/ >", "", "", FormatXmlError(sxe::kTagEnd, " ")},
      {"an end tag of another name", "<r><a></b></r>", "", "", FormatXmlError(sxe::kEndTag, "a", "b")},
      {"an end tag with trailing space", "<r></r >", "", "", FormatXmlError(sxe::kEndTag, "r", "r ")},
      {"a full prefixed end tag of another prefix", "<p:x></q:x>", "", "",
       FormatXmlError(sxe::kEndTag, "x", "q:x")},
      {"a document cut off inside an element", "<r><a>text", "", "", FormatXmlError(sxe::kEndTag, "a", "")},
      {"-- inside a comment", "<r><!-- a -- b --></r>", "", "", sxe::kCommentDashes},
      {"an unterminated comment", "<r><!-- a", "", "", sxe::kCommentEnd},
      {"an unterminated CDATA section", "<r><![CDATA[ a ]]", "", "", sxe::kCDataEnd},
      {"an unterminated declaration", "<?xml version=\"1.0\"", "", "", sxe::kCommentEnd},
      {"a declaration closed by />", "<?xml version=\"1.0\"/>", "", "",
       FormatXmlError(sxe::kHeaderExpected, "?", "/")},
      {"an unterminated DOCTYPE", "<!DOCTYPE r [ > ", "", "", sxe::kCommentEnd},
      {"a stylesheet closed by >", "<?xml-stylesheet href=\"a\">", "", "",
       FormatXmlError(sxe::kSheetExpected, "?", ">")},
      {"an unterminated stylesheet", "<?xml-stylesheet href=\"a\"", "", "", sxe::kSheetEnd},
      {"CDATA where the document element belongs", "<![CDATA[x]]>", "", "",
       FormatXmlError(sxe::kEndTag, "![CDATA[x]]", "")},
  };
  return cases;
}

TEST(SimpleXmlLoad, TableOfDocuments) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.why);
    // A new document for each row, because a reload can keep the old root name and so let one row
    // affect the next.
    TSimpleXML doc;
    EXPECT_EQ(Load(doc, c.input), c.error);
    // The failing rows expect an empty prolog: an item whose reading fails, such as an
    // unterminated stylesheet, must not stay in the list.
    EXPECT_EQ(test::DumpProlog(doc), c.prolog);
    if (c.error.empty()) {
      EXPECT_EQ(test::Dump(doc.DocumentElement()), c.tree);
    }
  }
}

// The same documents read by the document element's own ReadNode, whose texts
// are copies rather than views into a load buffer, give the same trees.
TEST(SimpleXmlLoad, ReadNodeMatchesLoadStream) {
  for (const Case& c : Cases()) {
    // ReadNode starts directly at an element, so rows with a prolog, leading text or an expected
    // error are left out. The length is tested before the second byte is looked at, which keeps
    // the empty input from being indexed.
    if (!c.error.empty() || c.input.size() < 2 || c.input[0] != '<' || c.input[1] == '!' || c.input[1] == '?')
      continue;
    SCOPED_TRACE(c.why);
    TSimpleXML loaded, read;
    ASSERT_EQ(Load(loaded, c.input), "");
    TMemoryStream s = StreamOf(c.input);
    // The element belongs to a document with the default options, like the one used for the load,
    // so both paths decode values alike.
    read.DocumentElement().ReadNode(s, nullptr);
    EXPECT_EQ(test::Dump(read.DocumentElement()), test::Dump(loaded.DocumentElement()));
  }
}

// Every proper prefix of a document either loads (the cut fell where the
// reader ends quietly) or fails with the error of the construct it cut.
TEST(SimpleXmlLoad, EveryTruncatedPrefixGivesItsError) {
  // The expectations below depend on these offsets: the start tag ends at 9, the comment at 17,
  // the CDATA section at 30, the text at 31, the empty element at 35 and the end tag at 39.
  // Changing this text means working out the limits again.
  const std::string full = "<r a=\"1\"><!--c--><![CDATA[d]]>t<e/></r>";
  // The second argument is the end tag that was found, empty here because the data ran out before
  // one came.
  const std::string cutInR = FormatXmlError(sxe::kEndTag, "r", "");
  auto expected = [&](size_t n) -> std::string {
    std::string p = full.substr(0, n);
    if (n <= 8) return "";                       // start tag cut: the element ends quietly
    // The limit is 13 and not 10 because the four bytes of the comment opening must be complete. A
    // cut after 10 to 12 bytes leaves a partial opening, which counts as a missing end tag of r.
    // The CDATA limit works the same way: 17 + 9 = 26.
    if (n >= 13 && n < 17) return sxe::kCommentEnd;  // inside <!--c-->
    if (n >= 26 && n < 30) return sxe::kCDataEnd;    // inside <![CDATA[d]]>
    // This is reached at 38 bytes, where just the closing bracket is missing.
    if (p.ends_with("</r")) return "";           // the end tag text read so far matches
    return cutInR;
  };
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(full.substr(0, n));
    TSimpleXML doc;
    EXPECT_EQ(Load(doc, full.substr(0, n)), expected(n));
  }
}

TEST(SimpleXmlLoad, NodeReadersCheckTheirOpeningBytes) {
  // The unique_ptr makes this type movable but not copyable, so the rows sit in a plain array and
  // the loop takes them by reference.
  struct Reader {
    const char* input;
    std::unique_ptr<TSimpleXMLElem> node;
    std::string error;
  };
  // The messages name the byte that was due and the byte that came: in the second row a dash was
  // due and x came. Data that ends inside the opening gives the error for an unterminated
  // construct instead, as the rows with a bare cut show.
  Reader readers[] = {
      {"x", std::make_unique<TSimpleXMLElemClassic>(nullptr), FormatXmlError(sxe::kTagStart, "x")},
      {"<!-x", std::make_unique<TSimpleXMLElemComment>(nullptr),
       FormatXmlError(sxe::kCommentExpected, "-", "x")},
      {"<!-", std::make_unique<TSimpleXMLElemComment>(nullptr), sxe::kCommentEnd},
      {"<![CDATX", std::make_unique<TSimpleXMLElemCData>(nullptr), FormatXmlError(sxe::kCDataExpected, "A", "X")},
      {"<?xmm", std::make_unique<TSimpleXMLElemHeader>(nullptr), FormatXmlError(sxe::kHeaderExpected, "l", "m")},
      {"<!DOCTYPX", std::make_unique<TSimpleXMLElemDocType>(nullptr),
       FormatXmlError(sxe::kHeaderExpected, "E", "X")},
      {"<?xml-styleX", std::make_unique<TSimpleXMLElemSheet>(nullptr),
       FormatXmlError(sxe::kSheetExpected, "s", "X")},
      {"<?xml-sty", std::make_unique<TSimpleXMLElemSheet>(nullptr), sxe::kSheetEnd},
  };
  for (Reader& r : readers) {
    SCOPED_TRACE(r.input);
    TMemoryStream s = StreamOf(r.input);
    try {
      r.node->ReadNode(s, nullptr);
      // Reached just when ReadNode did not throw. It records a failure without ending the test, so
      // the remaining readers still run.
      ADD_FAILURE() << "no error";
    } catch (const ESimpleXMLError& e) {
      EXPECT_EQ(std::string(e.what()), r.error);
    }
  }
}

TEST(SimpleXmlLoad, StreamIsLeftJustAfterTheDocumentElement) {
  TSimpleXML doc;
  TMemoryStream s = StreamOf("  <a><b/></a>rest");
  doc.LoadStream(s);
  // 2 spaces, then 3 + 4 + 4 bytes of tags make 13. A reader that fetches data in blocks has to
  // set the position back, or the caller would lose the text that follows.
  EXPECT_EQ(s.Position(), 13);

  TMemoryStream t = StreamOf("<a/><b/>");
  TSimpleXMLElemClassic node(nullptr);
  // Two elements stand back to back in one stream. The second call can work only if the first
  // stopped at offset 4, and it reads into the same node, whose old name must give way to the new
  // one.
  node.ReadNode(t, nullptr);
  EXPECT_EQ(t.Position(), 4);
  node.ReadNode(t, nullptr);
  EXPECT_EQ(node.Name(), "b");
}

TEST(SimpleXmlLoad, ReloadReplacesTheTreeAndKeepsARootNameWhenNoneComes) {
  TSimpleXML doc;
  // The old tree has a prolog comment, an attribute, a child and a text, so anything left over
  // after the next load would show in the dump.
  ASSERT_EQ(Load(doc, "<!--p--><old v='1'><a/>text</old>"), "");
  ASSERT_EQ(Load(doc, ""), "");
  // The attribute, the child and the text are gone and the name alone stays, since the empty input
  // brought no new one.
  EXPECT_EQ(test::Dump(doc.DocumentElement()), "old");
  EXPECT_EQ(doc.PrologItems().Count(), 0);

  // A failed load keeps what it completed and drops the node being read.
  EXPECT_EQ(Load(doc, "<new><a>1</a><b><c/>"), FormatXmlError(sxe::kEndTag, "b", ""));
  // Element a was complete and stays, while b was still open and goes together with its finished
  // child c. The root is still called old: the new name did not take effect because that element
  // never reached its end.
  EXPECT_EQ(test::Dump(doc.DocumentElement()), "old(a=\"1\")");
  // A failed load must leave the document usable: the next one clears the partial tree and sets
  // the name.
  ASSERT_EQ(Load(doc, "<new/>"), "");
  EXPECT_EQ(test::Dump(doc.DocumentElement()), "new");
}

TEST(SimpleXmlLoad, DeepNestingLoadsAndFreesWithoutRecursion) {
  // Deep enough that a parser or destructor calling itself once per level would risk running out
  // of stack.
  const int depth = 100000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  // Copied before the end tags are added, which gives a text with 100000 elements open at the end
  // of the data.
  std::string open = text;
  for (int i = 0; i < depth; ++i) text += "</a>";
  {
    // The inner block destroys this document before the second part starts, so freeing the full
    // depth is exercised here on its own.
    TSimpleXML doc;
    ASSERT_EQ(Load(doc, text), "");
    TSimpleXMLElem* e = &doc.DocumentElement();
    int levels = 0;
    while (e->ChildCount() == 1) e = e->Children().At(0), ++levels;
    // The walk starts at the root, which is itself one of the levels, so it takes one step fewer
    // than there are elements.
    EXPECT_EQ(levels, depth - 1);
  }
  TSimpleXML doc;
  // Here the error comes at full depth, so the open elements have to be unwound and freed without
  // recursion too.
  EXPECT_EQ(Load(doc, open), FormatXmlError(sxe::kEndTag, "a", ""));
}

TEST(SimpleXmlLoad, MissingFileRaisesTheStreamError) {
  test::TempDir dir;
  TSimpleXML doc;
  // The error of the file stream arrives as it is and is not turned into an ESimpleXMLError, so
  // code that catches just the parser's errors will not see a missing file.
  EXPECT_THROW(doc.LoadFile(dir / "none.xml"), EFOpenError);
  test::WriteText(dir / "m.xml", "<m><Name>x</Name></m>");
  // Setting the name also loads the file: the tree is there below without a call to LoadFile.
  doc.SetFileName(dir / "m.xml");
  EXPECT_EQ(doc.FileName(), dir / "m.xml");
  EXPECT_EQ(test::Dump(doc.DocumentElement()), "m(Name=\"x\")");
}

TEST(SimpleXmlLoad, OptionsAndDecodeEventChooseTheDecoding) {
  const std::string text = "<a>&amp;&#65;&lt;</a>";
  // The rows separate two kinds of decoding. The default turns both named entities and character
  // references into text, sxoAutoEncodeEntity alone leaves the character reference as written, and
  // no option keeps the value exactly as it stands in the file.
  struct Row {
    TSimpleXMLOptions options;
    std::string value;
  } rows[] = {
      {kSimpleXMLDefaultOptions, "&A<"},
      {sxoAutoEncodeEntity, "&&#65;<"},
      {0, "&amp;&#65;&lt;"},
  };
  for (const Row& r : rows) {
    TSimpleXML doc;
    doc.SetOptions(r.options);
    ASSERT_EQ(Load(doc, text), "");
    EXPECT_EQ(doc.DocumentElement().Value(), r.value);
  }
  TSimpleXML doc;
  // The handler takes the place of the built-in decoding: it receives the entity undecoded and its
  // result is kept as it is. The brackets also show that it ran exactly once for the attribute and
  // once for the value.
  doc.OnDecodeValue = [](TSimpleXML&, std::string& v) { v = "[" + v + "]"; };
  ASSERT_EQ(Load(doc, "<a x='&amp;'>v&amp;</a>"), "");
  EXPECT_EQ(test::Dump(doc.DocumentElement()), "a[x=\"[&amp;]\"]=\"[v&amp;]\"");
}

TEST(SimpleXmlLoad, EventsReportTagsValuesAndProgress) {
  TSimpleXML doc;
  std::vector<std::string> seen;
  // The handlers get views, so the text is copied into the list instead of keeping the view beyond
  // the call.
  doc.OnTagParsed = [&](TSimpleXML&, std::string_view n) { seen.push_back("tag " + std::string(n)); };
  doc.OnValueParsed = [&](TSimpleXML&, std::string_view n, std::string_view v) {
    seen.push_back("value " + std::string(n) + "=" + std::string(v));
  };
  ASSERT_EQ(Load(doc, "<!--p--><r><a>1</a><!--c--></r>"), "");
  // An element is reported at its end, so a comes before its parent r, and the tag comes before
  // the value. A comment reports a value under an empty name, r reports an empty value because it
  // has children, and the prolog comment is not reported.
  std::vector<std::string> want = {"tag a", "value a=1", "value =c", "tag r", "value r="};
  EXPECT_EQ(seen, want);

  std::string big = "<r>";
  while (big.size() < 100000) big += "<File><Origine>a/b/c.txt</Origine></File>\r\n";
  big += "</r>";
  TSimpleXML bigDoc;
  std::vector<int64_t> positions;
  bigDoc.OnLoadProgress = [&](TSimpleXML&, int64_t pos, int64_t total) {
    // The total must be the full size at every call, not the amount read so far.
    EXPECT_EQ(total, static_cast<int64_t>(big.size()));
    positions.push_back(pos);
  };
  ASSERT_EQ(Load(bigDoc, big), "");
  // At least one report per full block, plus one at the start and one at the end. This is a lower
  // bound, so extra reports are allowed.
  ASSERT_GE(positions.size(), big.size() / TSimpleXML::kBlockSize + 2);
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), static_cast<int64_t>(big.size()));
  // Sorted allows equal neighbours, so a position may be reported twice but must not go back.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST(SimpleXmlLoad, DecodeStreamEventFeedsTheParser) {
  TSimpleXML doc;
  // The handler reads the source and writes what the parser will see. It does not rewind the
  // output, so the loader has to start at the beginning of it by itself.
  doc.OnDecodeStream = [](TSimpleXML&, TStream& in, TStream& out) {
    std::string s(static_cast<size_t>(in.Size()), '\0');
    in.Read(s.data(), in.Size());
    // Braces become angle brackets, which turns the input into an element a with the value x. The
    // raw input would fail as text before the document element, so a successful load proves that
    // the parser read the output stream.
    for (char& c : s) c = c == '{' ? '<' : c == '}' ? '>' : c;
    out.Write(s.data(), static_cast<int64_t>(s.size()));
  };
  ASSERT_EQ(Load(doc, "{a}x{/a}"), "");
  EXPECT_EQ(test::Dump(doc.DocumentElement()), "a=\"x\"");
}

}  // namespace
}  // namespace qm
