// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The document module's side of TXmlBuilder: makes the nodes the parsing
// engine asks for (in a load's arena, or on the heap), and is the one place
// that sets their internals while a document is read.

#include "xml/simple_xml.h"
#include "xml/xml_arena.h"
#include "xml/xml_builder.h"
#include "xml/xml_reader.h"

namespace qm::xml {

class TTreeBuilder final : public TXmlBuilder {
 public:
  // `arena`: where nodes are made (null: the heap). `passed`: the document
  // that receives the parse events (may be null). `decoding`: the document
  // whose options decode texts (may be null: no decoding).
  TTreeBuilder(TXmlArena* arena, TSimpleXML* passed, TSimpleXML* decoding)
      : arena_(arena), passed_(passed), decoding_(decoding) {}

  // Inline, like SetText: once per node, mostly of a kind fixed at the call.
  TSimpleXMLElem* NewNode(TNodeKind kind, TSimpleXMLElem* parent) override;
  void FreeNode(TSimpleXMLElem* node) override { TNodeDeleter()(node); }
  TSimpleXMLElems& ChildrenOf(TSimpleXMLElem& element) override { return ExtrasOf(element).children; }
  TSimpleXMLElem* OwnerOf(TSimpleXMLElems& list) override { return list.Owner(); }
  void ClearChildren(TSimpleXMLElem& element) override;
  void ClearList(TSimpleXMLElems& list) override { list.Clear(); }
  void Append(TSimpleXMLElems& list, TSimpleXMLElem* node) override { list.Append(node); }
  void AppendProlog(TSimpleXMLElemsProlog& list, TSimpleXMLElem* node) override { list.Append(node); }

  TSimpleXMLProps& AttributesOf(TSimpleXMLElem& node) override;
  void ClearAttributes(TSimpleXMLProps& props) override { props.Clear(); }
  void AddAttribute(TSimpleXMLProps& props, std::string_view prefix, std::string_view name,
                    std::string_view value) override;
  void TakeDeclaration(TSimpleXMLElem& header) override;

  std::string_view NameOf(const TSimpleXMLElem& node) override { return node.Name(); }
  // Inline: the engine calls it for every name and text, each with a fixed field.
  void SetText(TSimpleXMLElem& node, TTextField field, std::string_view text, bool borrow) override;

  TDecoding Decoding() const override;
  void DecodeByEvent(std::string& text) override { decoding_->OnDecodeValue(*decoding_, text); }
  void DecodeValue(std::string& text) override {
    if (decoding_) decoding_->DecodeText(text);
  }

  bool ReportsProgress() const override { return passed_ && passed_->OnLoadProgress; }
  void Progress(int64_t position, int64_t total) override { passed_->OnLoadProgress(*passed_, position, total); }
  bool ReportsTags() const override { return passed_ && passed_->OnTagParsed; }
  bool ReportsValues() const override { return passed_ && passed_->OnValueParsed; }
  void TagParsed(std::string_view name) override { passed_->OnTagParsed(*passed_, name); }
  void ValueParsed(std::string_view name, std::string_view value) override {
    passed_->OnValueParsed(*passed_, name, value);
  }

 private:
  TSimpleXMLElem::Extras& ExtrasOf(TSimpleXMLElem& node);

  TXmlArena* arena_;
  TSimpleXML* passed_;
  TSimpleXML* decoding_;
};

namespace tree_detail {

template <class T>
inline TSimpleXMLElem* Make(TXmlArena* arena, TSimpleXMLElem* parent) {
  if (!arena) return new T(parent);
  return new (arena->Allocate(sizeof(T))) T(parent);
}

}  // namespace tree_detail

inline TSimpleXMLElem* TTreeBuilder::NewNode(TNodeKind kind, TSimpleXMLElem* parent) {
  TSimpleXMLElem* node = nullptr;
  switch (kind) {
    case TNodeKind::kElement: node = tree_detail::Make<TSimpleXMLElemClassic>(arena_, parent); break;
    case TNodeKind::kText: node = tree_detail::Make<TSimpleXMLElemText>(arena_, parent); break;
    case TNodeKind::kComment: node = tree_detail::Make<TSimpleXMLElemComment>(arena_, parent); break;
    case TNodeKind::kCData: node = tree_detail::Make<TSimpleXMLElemCData>(arena_, parent); break;
    case TNodeKind::kHeader: node = tree_detail::Make<TSimpleXMLElemHeader>(arena_, parent); break;
    case TNodeKind::kDocType: node = tree_detail::Make<TSimpleXMLElemDocType>(arena_, parent); break;
    case TNodeKind::kSheet: node = tree_detail::Make<TSimpleXMLElemSheet>(arena_, parent); break;
  }
  if (arena_) node->SetFlag(TSimpleXMLElem::kInArena, true);
  return node;
}

inline void TTreeBuilder::SetText(TSimpleXMLElem& node, TTextField field, std::string_view text, bool borrow) {
  TXmlStr* target = nullptr;
  switch (field) {
    case TTextField::kName:
      node.NoteRename();
      target = &node.name_;
      break;
    case TTextField::kValue:
      target = &node.value_;
      break;
    case TTextField::kPrefix:
      if (text.empty() && !node.extras_) return;
      target = &ExtrasOf(node).prefix;
      break;
  }
  if (borrow && !text.empty())
    target->Borrow(text.data(), text.size());
  else
    target->Assign(text);
}

// Made once, in tree_builder.cpp, where the builder's calls inline.
extern template class TXmlReader<TTreeBuilder>;

}  // namespace qm::xml
