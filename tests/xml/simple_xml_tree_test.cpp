// SPDX-License-Identifier: GPL-3.0-or-later
// Lookups and changes on a tree, the text coding routines, and the write side.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/xml_dump.h"
#include "xml/simple_xml.h"

namespace qm {
namespace {

void LoadText(TSimpleXML& doc, const std::string& text) {
  TMemoryStream s;
  s.Write(text.data(), static_cast<int64_t>(text.size()));
  // Writing leaves the position behind the last byte, so it goes back to 0 before the document
  // reads from the stream.
  s.SetPosition(0);
  doc.LoadStream(s);
}

// Text of one node and all below it, starting with no indentation and with no document to report
// progress to. The explicit size keeps the string independent of a terminating zero.
std::string Written(const TSimpleXMLElem& node) {
  TMemoryStream s;
  node.WriteNode(s, "", nullptr);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// The root has four entries: Application, the comment, the text and APPLICATION. Entries 0 and 3
// both match in any case, and entry 3, with value 2, is the one returned.
TEST(SimpleXmlTree, FindIgnoresCaseAndReturnsTheLastMatch) {
  TSimpleXML doc;
  LoadText(doc, "<Whatever><Application>1</Application><!--x-->t<APPLICATION>2</APPLICATION></Whatever>");
  TSimpleXMLElems& children = doc.DocumentElement().Children();
  ASSERT_NE(children.Find("application"), nullptr);
  EXPECT_EQ(children.Find("application")->Value(), "2");
  EXPECT_EQ(children.Find("missing"), nullptr);
  EXPECT_EQ(children.Count(), 4);  // nameless nodes are entries too; the miss added nothing
  EXPECT_EQ(children.At(-1), nullptr);
  EXPECT_EQ(children.At(children.Count()), nullptr);
  EXPECT_EQ(children.At(0)->Value(), "1");
}

TEST(SimpleXmlTree, IndexedFindFollowsRenamesAndAdditions) {
  TSimpleXML doc;
  std::string text = "<r>";
  // Names repeat every ten entries, so e3 sits at 3, 13, 23, 33 and 43, and a search that returns
  // the last match has to give 43.
  for (int i = 0; i < 50; ++i) text += "<e" + std::to_string(i % 10) + ">" + std::to_string(i) + "</e" + std::to_string(i % 10) + ">";
  LoadText(doc, text + "</r>");
  TSimpleXMLElems& list = doc.DocumentElement().Children();
  EXPECT_EQ(list.Find("E3")->Value(), "43");
  // The lookup must follow the new name on both sides: e3 now ends at 48, while e8 loses its last
  // entry and falls back to 38.
  list.At(48)->Rename("E3");  // was e8, the latest entry named E3 now
  EXPECT_EQ(list.Find("e3")->Value(), "48");
  EXPECT_EQ(list.Find("e8")->Value(), "38");
  // The added element lands at index 50, behind the fifty loaded ones, and is the one that knows
  // its containing list.
  list.AddElement("e3", "new");
  EXPECT_EQ(list.Find("E3")->Value(), "new");
  EXPECT_EQ(list.At(50)->Container(), &list);
  EXPECT_EQ(list.At(0)->Container(), nullptr);  // made by the reader
}

TEST(SimpleXmlTree, RenameKeepsANamelessEntryNameless) {
  TSimpleXML doc;
  LoadText(doc, "<r><!--c--><a/></r>");
  TSimpleXMLElems& list = doc.DocumentElement().Children();
  // The comment node takes the new name itself, but its entry in the list stays unnamed, so a
  // search by that name does not reach it.
  list.At(0)->Rename("c");
  EXPECT_EQ(list.At(0)->Name(), "c");
  EXPECT_EQ(list.NameAt(0), "");
  EXPECT_EQ(list.Find("c"), nullptr);
  list.At(1)->Rename("");  // ignored
  EXPECT_EQ(list.Find("A"), list.At(1));
}

TEST(SimpleXmlTree, AutoCreateAddsMissingElementsAndAttributes) {
  TSimpleXML doc;
  // The flag is added to the present options rather than replacing them, and set before anything
  // is looked up.
  doc.SetOptions(doc.Options() | sxoAutoCreate);
  LoadText(doc, "<r a='1'/>");
  // A failed search creates the element with the spelling asked for, already linked to its parent
  // and document.
  TSimpleXMLElem* made = doc.DocumentElement().Children().Find("Files");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Name(), "Files");
  EXPECT_EQ(made->Parent(), &doc.DocumentElement());
  EXPECT_EQ(made->GetDocument(), &doc);
  EXPECT_EQ(doc.DocumentElement().Children().Count(), 1);
  TSimpleXMLProps& attributes = doc.DocumentElement().Attributes();
  // A matches the loaded attribute a and adds nothing. Asking for b creates it empty, which brings
  // the count to 2.
  EXPECT_EQ(attributes.ValueOf("A", "d"), "1");
  EXPECT_EQ(attributes.ValueOf("b", "d"), "");  // created, so the default is not used
  EXPECT_EQ(attributes.Count(), 2);

  // Without the option the same request hands back the default and leaves the attribute list as it
  // was.
  TSimpleXML plain;
  LoadText(plain, "<r a='1'/>");
  EXPECT_EQ(plain.DocumentElement().Attributes().ValueOf("b", "d"), "d");
  EXPECT_EQ(plain.DocumentElement().Attributes().Count(), 1);
}

// Only the root answers Document() directly. A child below it gives null there but still reaches
// the document through GetDocument(), whereas a prolog node has neither document nor parent.
TEST(SimpleXmlTree, PrologNodesHaveNoDocument) {
  TSimpleXML doc;
  LoadText(doc, "<!--p--><r><a/></r>");
  EXPECT_EQ(doc.PrologItems().At(0)->GetDocument(), nullptr);
  EXPECT_EQ(doc.PrologItems().At(0)->Parent(), nullptr);
  EXPECT_EQ(doc.DocumentElement().Document(), &doc);
  EXPECT_EQ(doc.DocumentElement().Children().At(0)->Document(), nullptr);
  EXPECT_EQ(doc.DocumentElement().Children().At(0)->GetDocument(), &doc);
}

TEST(SimpleXmlTree, IndentStringTakesOnlySpacesAndTabs) {
  TSimpleXML doc;
  EXPECT_EQ(doc.IndentString(), "  ");
  EXPECT_EQ(doc.Options(), 14u);
  // A string with any other character is refused whole and the previous value stays; an empty one
  // is accepted.
  doc.SetIndentString("x");
  EXPECT_EQ(doc.IndentString(), "  ");
  doc.SetIndentString("\t ");
  EXPECT_EQ(doc.IndentString(), "\t ");
  doc.SetIndentString("");
  EXPECT_EQ(doc.IndentString(), "");
}

TEST(SimpleXmlText, EncodingTable) {
  struct Row {
    std::string in, full, basic;
  } rows[] = {
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;", "a&lt;b&gt;&amp;&quot;&apos;"},
      {"caf\xE9\x80", "caf&#xE9;&#x80;", "caf\xE9\x80"},
      {"", "", ""},
  };
  // The full form also turns bytes from 0x80 up into hexadecimal references, while the basic form
  // passes them through.
  for (const Row& r : rows) {
    EXPECT_EQ(xml::EncodeEntities(r.in), r.full);
    EXPECT_EQ(xml::EncodeBasicEntities(r.in), r.basic);
    std::string back = r.full;
    // Decoding shortens the text within its own buffer and returns the new length, so the leftover
    // tail must be cut: the 15 bytes of the second row's full form come back as 5.
    back.resize(xml::DecodeEntitiesInPlace(back.data(), back.size()));
    EXPECT_EQ(back, r.in);
  }
}

TEST(SimpleXmlWrite, EachNodeKindIsWrittenOnItsOwnLines) {
  TSimpleXML doc;
  LoadText(doc,
           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><!DOCTYPE r>"
           "<?xml-stylesheet href=\"s.xsl\"?><!--c-->"
           "<r k='a&amp;b'><e/><v p:q=\"1\">x &lt; y</v><m><![CDATA[<d>]]><!--n-->t</m></r>");
  std::string prolog;
  // Each prolog node ends its own line, so joining the pieces gives the whole prolog.
  for (int i = 0; i < doc.PrologItems().Count(); ++i) prolog += Written(*doc.PrologItems().At(i));
  EXPECT_EQ(prolog,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!DOCTYPE r>\r\n"
            "<?xml-stylesheet href=\"s.xsl\"?>\r\n<!--c-->\r\n");
  // An element holding just a value stays on one line. Once nodes are mixed in, as in m, its text
  // becomes a child too and each child gets a line two spaces deeper. Single-quoted attributes
  // come back in double quotes.
  EXPECT_EQ(Written(doc.DocumentElement()),
            "<r k=\"a&amp;b\">\r\n"
            "  <e/>\r\n"
            "  <v p:q=\"1\">x &lt; y</v>\r\n"
            "  <m>\r\n"
            "    <![CDATA[<d>]]>\r\n"
            "    <!--n-->\r\n"
            "    t\r\n"
            "  </m>\r\n"
            "</r>\r\n");

  TSimpleXMLElemHeader bare(nullptr);
  // An empty encoding is left out of the declaration altogether.
  bare.SetEncoding("");
  EXPECT_EQ(Written(bare), "<?xml version=\"1.0\"?>\r\n");
}

TEST(SimpleXmlWrite, WrittenTreeLoadsBackTheSame) {
  TSimpleXML doc;
  LoadText(doc, "<Update><Application><Name>Caf\xE9 & co</Name><Version>1.2</Version></Application>"
                "<Files><File n='1'><Origine>update.tmp/a b.txt</Origine></File><!--x--><F2/></Files>"
                "<Data><![CDATA[ a]b<c> ]]></Data></Update>");  // text runs between nodes would gain line breaks
  TSimpleXMLElems& app = doc.DocumentElement().Children().Find("Application")->Children();
  // This value has all five characters that need an entity, so the round trip covers both coding
  // and decoding.
  app.AddElement("Quoted", "\"<'&'>\"");
  app.Find("Name")->Attributes().Add("lang", "fr\xE9");

  TMemoryStream s;
  int saves = 0;
  doc.OnSaveProgress = [&](TSimpleXML&, int64_t pos, int64_t total) {
    EXPECT_EQ(pos, total);
    ++saves;
  };
  doc.DocumentElement().WriteNode(s, "", &doc);
  // Update, Application, Name, Version, Quoted, Files, File, Origine, the comment, F2, Data and
  // its CDATA section make 12.
  EXPECT_EQ(saves, 12);  // one call per node written
  s.SetPosition(0);
  TSimpleXML back;
  back.LoadStream(s);
  // The two trees are separate objects, so they are compared by their printed form.
  EXPECT_EQ(test::Dump(back.DocumentElement()), test::Dump(doc.DocumentElement()));
}

}  // namespace
}  // namespace qm
