// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz entry point of the XML reader: loads arbitrary bytes as a document
// (default options; then events, entity-only decoding and auto-creation; then
// through a node's own reader, which copies its texts), walks the tree with
// Find and At, writes it and loads what was written. The reader may refuse
// the input with ESimpleXMLError; anything else (a crash, a leak, an
// out-of-bounds access, a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xml/simple_xml.h"

namespace {

qm::TMemoryStream StreamOf(const uint8_t* data, size_t size) {
  qm::TMemoryStream s;
  s.Write(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  return s;
}

// Looks every child up by its own name and by position.
void Walk(qm::TSimpleXMLElem& root) {
  std::vector<qm::TSimpleXMLElem*> work{&root};
  while (!work.empty()) {
    qm::TSimpleXMLElem* e = work.back();
    work.pop_back();
    if (e->ChildCount() == 0) continue;
    qm::TSimpleXMLElems& children = e->Children();
    for (int i = 0; i < children.Count(); ++i) {
      qm::TSimpleXMLElem* child = children.At(i);
      if (!child->Name().empty() && !children.Find(child->Name())) __builtin_trap();
      work.push_back(child);
    }
  }
}

void LoadAndCheck(qm::TSimpleXML& doc, const uint8_t* data, size_t size) {
  qm::TMemoryStream in = StreamOf(data, size);
  try {
    doc.LoadStream(in);
  } catch (const qm::ESimpleXMLError&) {
  }
  Walk(doc.DocumentElement());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    qm::TSimpleXML doc;
    LoadAndCheck(doc, data, size);
    // Deeply nested input would make the recursive write side the test, not the reader.
    if (size < 2048) {
      qm::TMemoryStream out;
      doc.DocumentElement().WriteNode(out, "", &doc);
      qm::TSimpleXML back;
      LoadAndCheck(back, out.Memory(), static_cast<size_t>(out.Size()));
    }
  }
  {
    qm::TSimpleXML doc;
    doc.SetOptions(qm::sxoAutoCreate | qm::sxoAutoEncodeEntity);
    size_t events = 0;
    doc.OnLoadProgress = [&](qm::TSimpleXML&, int64_t, int64_t) { ++events; };
    doc.OnTagParsed = [&](qm::TSimpleXML&, std::string_view) { ++events; };
    doc.OnValueParsed = [&](qm::TSimpleXML&, std::string_view, std::string_view) { ++events; };
    LoadAndCheck(doc, data, size);
    doc.DocumentElement().Children().Find("Files");
  }
  {
    qm::TSimpleXML doc;
    qm::TMemoryStream in = StreamOf(data, size);
    try {
      doc.DocumentElement().ReadNode(in, nullptr);
    } catch (const qm::ESimpleXMLError&) {
    }
    Walk(doc.DocumentElement());
  }
  return 0;
}
