// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the parsing engine (xml_reader) asks of the tree it builds: make and
// free nodes, place them in lists, give them texts and attributes, decode
// texts the way the document says, and pass the parse events on. The
// engine sees the node classes only by name; the document's module
// implements this (TTreeBuilder) and is the only code that reaches into the
// nodes.
//
// Texts: `borrow` says the text lies in the load buffer, which outlives the
// node, so the node may point at it instead of keeping a copy.

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {
class TSimpleXMLElem;
class TSimpleXMLElems;
class TSimpleXMLElemsProlog;
class TSimpleXMLProps;
}  // namespace qm

namespace qm::xml {

enum class TNodeKind { kElement, kText, kComment, kCData, kHeader, kDocType, kSheet };
enum class TTextField { kName, kValue, kPrefix };
// How texts and attribute values are decoded.
enum class TDecoding { kNone, kEntities, kBasicEntities, kByEvent };

class TXmlBuilder {
 public:
  virtual ~TXmlBuilder() = default;

  // A new node of `kind` whose Parent is `parent` (may be null); owned by
  // the caller until Append/AppendProlog, freed by FreeNode otherwise.
  virtual TSimpleXMLElem* NewNode(TNodeKind kind, TSimpleXMLElem* parent) = 0;
  virtual void FreeNode(TSimpleXMLElem* node) = 0;
  // The element's child list, created on first use.
  virtual TSimpleXMLElems& ChildrenOf(TSimpleXMLElem& element) = 0;
  // The element whose children a list holds (null for a list on its own).
  virtual TSimpleXMLElem* OwnerOf(TSimpleXMLElems& list) = 0;
  // Frees the element's children, if it has any.
  virtual void ClearChildren(TSimpleXMLElem& element) = 0;
  virtual void ClearList(TSimpleXMLElems& list) = 0;
  // Appends `node`, which the list then owns.
  virtual void Append(TSimpleXMLElems& list, TSimpleXMLElem* node) = 0;
  virtual void AppendProlog(TSimpleXMLElemsProlog& list, TSimpleXMLElem* node) = 0;

  // The node's attribute list, created on first use.
  virtual TSimpleXMLProps& AttributesOf(TSimpleXMLElem& node) = 0;
  virtual void ClearAttributes(TSimpleXMLProps& props) = 0;
  virtual void AddAttribute(TSimpleXMLProps& props, std::string_view prefix, std::string_view name,
                            std::string_view value) = 0;
  // The version, encoding and standalone of an XML declaration from the
  // attributes read into it, which are then cleared.
  virtual void TakeDeclaration(TSimpleXMLElem& header) = 0;

  virtual std::string_view NameOf(const TSimpleXMLElem& node) = 0;
  // Sets a text of the node; a new name keeps the node's entry in its
  // parent's list in step. An empty prefix clears one that was set.
  virtual void SetText(TSimpleXMLElem& node, TTextField field, std::string_view text, bool borrow) = 0;

  // Decoding of the node being read (kNone when it has no document).
  virtual TDecoding Decoding() const = 0;
  // The document's OnDecodeValue, for kByEvent.
  virtual void DecodeByEvent(std::string& text) = 0;
  // An attribute value, decoded as the document says.
  virtual void DecodeValue(std::string& text) = 0;

  // Events of the document passed to the readers (none: all false / no-ops).
  virtual bool ReportsProgress() const = 0;
  virtual void Progress(int64_t position, int64_t total) = 0;
  virtual bool ReportsTags() const = 0;
  virtual bool ReportsValues() const = 0;
  virtual void TagParsed(std::string_view name) = 0;
  virtual void ValueParsed(std::string_view name, std::string_view value) = 0;
};

}  // namespace qm::xml
