// SPDX-License-Identifier: GPL-3.0-or-later
// The write side: each node kind as conventional XML text, one construct per
// line, lines ended by CR LF. Nothing writes a whole document.
#include "xml/simple_xml.h"

namespace qm {

namespace {
// Builds each line of a node's XML as one string and hands it to the stream in a single write. An
// element recurses into its children with its own indent or a longer one, while the other kinds
// put their body between fixed delimiters through WriteDelimited. Element names, attribute values
// and the content of elements and text nodes are encoded by the node's document; comment, CDATA
// and DOCTYPE bodies go out as stored. Progress is reported after a node's last line, so children
// report before their parent.
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

void TSimpleXMLElem::WriteLine(TStream& stream, std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

// EncodeText changes its argument in place, so it gets a copy and the stored text stays as it was.
// A node with no document has nothing to encode with, and its text is returned unchanged.
std::string TSimpleXMLElem::Encoded(std::string_view text) const {
  std::string s(text);
  if (TSimpleXML* document = GetDocument()) document->EncodeText(s);
  return s;
}

std::string TSimpleXMLElem::EncodedAttributes() const {
  std::string out;
  // Tested first so that a node without attributes never reaches the non-const Attributes()
  // through the cast below.
  if (AttributeCount() == 0) return out;
  TSimpleXMLProps& attributes = const_cast<TSimpleXMLElem*>(this)->Attributes();
  for (int i = 0; i < attributes.Count(); ++i) {
    const TSimpleXMLProp& a = *attributes.At(i);
    // Each attribute brings its own leading space, so the result can follow a tag name directly:
    // a=1 and p:b=2 give ` a="1" p:b="2"`.
    out += ' ';
    if (!a.Prefix().empty()) out += a.Prefix() + ":";
    out += a.Name() + "=\"" + Encoded(a.Value()) + "\"";
  }
  return out;
}

void TSimpleXMLElem::Written(TStream& stream, TSimpleXML* progressTarget) {
  if (progressTarget && progressTarget->OnSaveProgress)
    progressTarget->OnSaveProgress(*progressTarget, stream.Position(), stream.Size());
}

void TSimpleXMLElem::WriteDelimited(TStream& stream, std::string_view indent, std::string_view open,
                                    std::string_view body, std::string_view close, TSimpleXML* progressTarget) {
  std::string line(indent);
  line.append(open).append(body).append(close);
  WriteLine(stream, line);
  Written(stream, progressTarget);
}

void TSimpleXMLElemClassic::WriteNode(TStream& stream, std::string_view indent,
                                      TSimpleXML* progressTarget) const {
  std::string name = Encoded(Name());
  std::string line = std::string(indent) + "<" + name + EncodedAttributes();
  if (ChildCount() == 0) {
    // An element named a becomes `<a/>` when its value is empty and `<a>x</a>` when it is x.
    line += Value().empty() ? "/>" : ">" + Encoded(Value()) + "</" + name + ">";
    WriteLine(stream, line);
  } else {
    // The element's own value stays on the start tag's line, ahead of the children.
    WriteLine(stream, line + ">" + Encoded(Value()));
    TSimpleXML* document = GetDocument();
    // With sxoAutoIndent off, children keep the parent's indent rather than losing it; without a
    // document each level adds two spaces.
    bool indenting = document ? (document->Options() & sxoAutoIndent) != 0 : true;
    std::string inner(indent);
    if (indenting) inner += document ? document->IndentString() : "  ";
    TSimpleXMLElems& children = const_cast<TSimpleXMLElemClassic*>(this)->Children();
    for (int i = 0; i < children.Count(); ++i) children.At(i)->WriteNode(stream, inner, progressTarget);
    WriteLine(stream, std::string(indent) + "</" + name + ">");
  }
  Written(stream, progressTarget);
}

void TSimpleXMLElemText::WriteNode(TStream& stream, std::string_view indent,
                                   TSimpleXML* progressTarget) const {
  WriteDelimited(stream, indent, "", Encoded(Value()), "", progressTarget);
}

void TSimpleXMLElemComment::WriteNode(TStream& stream, std::string_view indent,
                                      TSimpleXML* progressTarget) const {
  WriteDelimited(stream, indent, "<!--", Value(), "-->", progressTarget);
}

void TSimpleXMLElemCData::WriteNode(TStream& stream, std::string_view indent,
                                    TSimpleXML* progressTarget) const {
  WriteDelimited(stream, indent, "<![CDATA[", Value(), "]]>", progressTarget);
}

void TSimpleXMLElemHeader::WriteNode(TStream& stream, std::string_view indent,
                                     TSimpleXML* progressTarget) const {
  std::string attributes = " version=\"" + version_ + "\"";
  if (!encoding_.empty()) attributes += " encoding=\"" + encoding_ + "\"";
  // Standalone is written only when it is yes; otherwise the declaration leaves it out.
  if (standalone_) attributes += " standalone=\"yes\"";
  WriteDelimited(stream, indent, "<?xml", attributes, "?>", progressTarget);
}

void TSimpleXMLElemDocType::WriteNode(TStream& stream, std::string_view indent,
                                      TSimpleXML* progressTarget) const {
  WriteDelimited(stream, indent, "<!DOCTYPE ", Value(), ">", progressTarget);
}

void TSimpleXMLElemSheet::WriteNode(TStream& stream, std::string_view indent,
                                    TSimpleXML* progressTarget) const {
  WriteDelimited(stream, indent, "<?xml-stylesheet", EncodedAttributes(), "?>", progressTarget);
}

}  // namespace qm
