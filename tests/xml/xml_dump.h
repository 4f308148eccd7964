// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A one-line picture of a loaded tree, so a test states a whole expected
// tree as one string:
//   element   name or prefix:name, then [attr="v" p:attr="v"], then ="value",
//             then (children separated by spaces)
//   text      #t"..."     comment #c"..."     CDATA #d"..."
//   prolog    #h(version,encoding,standalone) #doctype"..." #sheet[attrs]
// Bytes below 32 are shown as \r, \n, \t or \xHH.

#include <string>

#include "xml/simple_xml.h"

namespace qm::test {

inline std::string Quote(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 32) out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

inline std::string DumpAttributes(TSimpleXMLElem& e) {
  if (e.AttributeCount() == 0) return "";
  std::string out = "[";
  for (int i = 0; i < e.Attributes().Count(); ++i) {
    const TSimpleXMLProp& a = *e.Attributes().At(i);
    if (i) out += " ";
    out += (a.Prefix().empty() ? "" : a.Prefix() + ":") + a.Name() + "=" + Quote(a.Value());
  }
  return out + "]";
}

inline std::string Dump(TSimpleXMLElem& e) {
  if (dynamic_cast<TSimpleXMLElemText*>(&e)) return "#t" + Quote(e.Value());
  if (dynamic_cast<TSimpleXMLElemComment*>(&e)) return "#c" + Quote(e.Value());
  if (dynamic_cast<TSimpleXMLElemCData*>(&e)) return "#d" + Quote(e.Value());
  if (auto* h = dynamic_cast<TSimpleXMLElemHeader*>(&e))
    return "#h(" + h->Version() + "," + h->Encoding() + "," + (h->Standalone() ? "yes" : "no") + ")";
  if (dynamic_cast<TSimpleXMLElemDocType*>(&e)) return "#doctype" + Quote(e.Value());
  if (dynamic_cast<TSimpleXMLElemSheet*>(&e)) return "#sheet" + DumpAttributes(e);
  std::string out = e.Prefix().empty() ? "" : std::string(e.Prefix()) + ":";
  out += std::string(e.Name()) + DumpAttributes(e);
  if (!e.Value().empty()) out += "=" + Quote(e.Value());
  if (e.ChildCount() > 0) {
    out += "(";
    for (int i = 0; i < e.Children().Count(); ++i) out += (i ? " " : "") + Dump(*e.Children().At(i));
    out += ")";
  }
  return out;
}

inline std::string DumpProlog(TSimpleXML& doc) {
  std::string out;
  for (int i = 0; i < doc.PrologItems().Count(); ++i) out += (i ? " " : "") + Dump(*doc.PrologItems().At(i));
  return out;
}

}  // namespace qm::test
