// SPDX-License-Identifier: GPL-3.0-or-later
#include "xml/tree_builder.h"

#include "xml/xml_reader_impl.h"

namespace qm::xml {

// Makes and fills nodes for the parsing engine, keeping a node's extras where the node itself
// lives: an arena node gets arena extras and a flag saying so, others go through GetExtras. Child
// lists, attributes and prefixes are all reached through ExtrasOf, so it must run before any of
// them is used.
TSimpleXMLElem::Extras& TTreeBuilder::ExtrasOf(TSimpleXMLElem& node) {
  if (!node.extras_ && arena_ && node.Flag(TSimpleXMLElem::kInArena)) {
    node.extras_ = new (arena_->Allocate(sizeof(TSimpleXMLElem::Extras))) TSimpleXMLElem::Extras(&node);
    node.SetFlag(TSimpleXMLElem::kExtrasInArena, true);
  }
  return node.GetExtras();
}

void TTreeBuilder::ClearChildren(TSimpleXMLElem& element) {
  // Checks the count first, so a childless element is not asked for its list.
  if (element.ChildCount() > 0) element.Children().Clear();
}

TSimpleXMLProps& TTreeBuilder::AttributesOf(TSimpleXMLElem& node) {
  TSimpleXMLElem::Extras& extras = ExtrasOf(node);
  if (!extras.attributes) extras.attributes = std::make_unique<TSimpleXMLProps>(&node);
  return *extras.attributes;
}

void TTreeBuilder::AddAttribute(TSimpleXMLProps& props, std::string_view prefix, std::string_view name,
                                std::string_view value) {
  props.Add(name, value)->SetPrefix(prefix);
}

void TTreeBuilder::TakeDeclaration(TSimpleXMLElem& node) {
  auto& header = static_cast<TSimpleXMLElemHeader&>(node);
  TSimpleXMLProps& attributes = AttributesOf(header);
  header.version_ = attributes.ValueOf("version", "");
  header.encoding_ = attributes.ValueOf("encoding", "");
  // Only the exact text yes sets the flag; a missing attribute or any other value leaves it false.
  header.standalone_ = attributes.ValueOf("standalone", "") == "yes";
  attributes.Clear();
}

TDecoding TTreeBuilder::Decoding() const {
  if (!decoding_) return TDecoding::kNone;
  // The order is the precedence: a handler overrides both options, and sxoAutoEncodeValue wins
  // when both are set.
  if (decoding_->OnDecodeValue) return TDecoding::kByEvent;
  if (decoding_->Options() & sxoAutoEncodeValue) return TDecoding::kEntities;
  if (decoding_->Options() & sxoAutoEncodeEntity) return TDecoding::kBasicEntities;
  return TDecoding::kNone;
}

template class TXmlReader<TTreeBuilder>;

}  // namespace qm::xml
