// SPDX-License-Identifier: GPL-3.0-or-later
// Nodes, child lists, attribute lists and the prolog list.
#include <memory>

#include "xml/name_index.h"
#include "xml/simple_xml.h"
#include "xml/tree_builder.h"
#include "xml/xml_reader.h"

namespace qm {

namespace {

// Runs a reader over the rest of `stream` and leaves the stream just after
// what it consumed. The texts are copied: the bytes are gone afterwards.
template <class Body>
auto ReadFromStream(TStream& stream, TSimpleXML* passed, TSimpleXML* decode, Body body) {
  // With base 100 and 500 bytes left, the total handed to the reader is 600; if it consumes 40
  // bytes, the stream is put back to 140. The whole remainder is loaded even for a small node, so
  // many calls on a long stream read its tail again each time.
  int64_t base = stream.Position();
  xml::TBytes bytes = xml::ReadRest(stream);
  char* begin = bytes.data.get();
  xml::TTreeBuilder builder(nullptr, passed, decode);
  xml::TNodeReader reader(begin, begin + bytes.size, base, base + static_cast<int64_t>(bytes.size), builder,
                         false);
  reader.SetDecoding(true);
  // Declared after the bytes and the reader, so it is destroyed before them, on a normal return as
  // well as during unwinding. A destructor that lets an exception out ends the program, hence the
  // catch inside it.
  struct Reposition {
    TStream& s;
    int64_t base;
    xml::TNodeReader& r;
    ~Reposition() {
      try {
        s.SetPosition(base + static_cast<int64_t>(r.Consumed()));
      } catch (...) {  // a failing seek must not hide the reader's own error
      }
    }
  } reposition{stream, base, reader};
  return body(reader);
}

}  // namespace

// ---- node -----------------------------------------------------------------

void xml::TNodeDeleter::operator()(TSimpleXMLElem* node) const {
  if (!node) return;
  // Arena nodes were not allocated one by one, so only their destructor may run; delete on such an
  // address would corrupt the heap.
  if (node->Flag(TSimpleXMLElem::kInArena))
    node->~TSimpleXMLElem();  // the memory goes with the arena
  else
    delete node;
}

TSimpleXMLElem::TSimpleXMLElem(TSimpleXMLElem* parent) : parent_(parent) {}

TSimpleXMLElem::~TSimpleXMLElem() {
  parent_ = nullptr;
  // In a destructor this virtual call runs this class's own ClearContent, whatever a derived kind
  // overrides.
  ClearContent();
  if (Flag(kExtrasInArena))
    extras_->~Extras();
  else
    delete extras_;
}

std::string_view TSimpleXMLElem::Prefix() const {
  return extras_ ? extras_->prefix.View() : std::string_view();
}

void TSimpleXMLElem::SetPrefix(std::string_view prefix) {
  // An empty prefix allocates no extras for a node without them, yet still overwrites a prefix set
  // earlier.
  if (xml::TXmlStr* slot = PrefixSlot(!prefix.empty())) slot->Assign(prefix);
}

xml::TXmlStr* TSimpleXMLElem::PrefixSlot(bool create) {
  if (!extras_ && !create) return nullptr;
  return &GetExtras().prefix;
}

TSimpleXMLElem::Extras& TSimpleXMLElem::GetExtras() {
  if (!extras_) extras_ = new Extras(this);
  return *extras_;
}

TSimpleXMLElems& TSimpleXMLElem::Children() { return GetExtras().children; }

TSimpleXMLProps& TSimpleXMLElem::Attributes() {
  // The attribute list is a second lazy step inside the extras, so a node with children only has
  // none, and AttributeCount has to test both pointers.
  Extras& x = GetExtras();
  if (!x.attributes) x.attributes = std::make_unique<TSimpleXMLProps>(this);
  return *x.attributes;
}

int TSimpleXMLElem::ChildCount() const { return extras_ ? extras_->children.Count() : 0; }

int TSimpleXMLElem::AttributeCount() const {
  return extras_ && extras_->attributes ? extras_->attributes->Count() : 0;
}

TSimpleXMLElems* TSimpleXMLElem::Container() const {
  return Flag(kAdded) && parent_ ? &parent_->Children() : nullptr;
}

TSimpleXML* TSimpleXMLElem::GetDocument() const {
  // The cost grows with the node's depth. A subtree whose top is not the document element yields
  // null, which also turns off auto-creation in Find.
  const TSimpleXMLElem* top = this;
  while (top->parent_) top = top->parent_;
  return top->Document();
}

void TSimpleXMLElem::Rename(std::string_view newName) {
  if (newName.empty() || newName == Name()) return;
  // Must run before the assignment, because it decides by the old name.
  NoteRename();
  name_.Assign(newName);
}

// Example for a listed child with no name: renaming it to "one" sets the flag, so its entry stays
// ''; renaming it again to "two" clears the flag, and the entry then reads "two".
void TSimpleXMLElem::NoteRename() {
  if (!Flag(kListed)) return;
  // The entry follows the name only when the node has a parent and had a
  // name; a nameless node's entry stays nameless.
  if (parent_ && !name_.Empty())
    SetFlag(kEntryNameless, false);
  else if (name_.Empty())
    SetFlag(kEntryNameless, true);
  // The index holds hashes of the old names, so it is dropped here and the next Find on a longer
  // list rebuilds it.
  if (parent_ && parent_->extras_) parent_->extras_->children.Changed();
}

void TSimpleXMLElem::ClearContent() {
  if (!extras_) return;
  // This destroys the list object itself, so a reference obtained from Attributes() dangles
  // afterwards; the child list is only emptied and stays usable.
  extras_->attributes.reset();
  extras_->children.Clear();
}

void TSimpleXMLElem::ReadNode(TStream& stream, TSimpleXML* document) {
  // Two documents may be involved: the argument receives the events, while the node's own document
  // governs decoding.
  ReadFromStream(stream, document, GetDocument(), [this](xml::TNodeReader& r) { Read(r); });
}

void TSimpleXMLElemClassic::Read(xml::TNodeReader& reader) { reader.ReadElement(*this); }
void TSimpleXMLElemText::Read(xml::TNodeReader& reader) { reader.ReadText(*this); }
void TSimpleXMLElemComment::Read(xml::TNodeReader& reader) { reader.ReadComment(*this); }
void TSimpleXMLElemCData::Read(xml::TNodeReader& reader) { reader.ReadCData(*this); }
void TSimpleXMLElemHeader::Read(xml::TNodeReader& reader) { reader.ReadHeader(*this); }
void TSimpleXMLElemDocType::Read(xml::TNodeReader& reader) { reader.ReadDocType(*this); }
void TSimpleXMLElemSheet::Read(xml::TNodeReader& reader) { reader.ReadSheet(*this); }

// ---- child list -----------------------------------------------------------

TSimpleXMLElems::~TSimpleXMLElems() { Clear(); }

TSimpleXMLElem* TSimpleXMLElems::At(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

std::string_view TSimpleXMLElems::NameAt(int index) const {
  const TSimpleXMLElem* node = At(index);
  return node ? node->EntryName() : std::string_view();
}

TSimpleXMLElem* TSimpleXMLElems::Find(std::string_view name) {
  long at = xml::TNameIndex::FindLast(index_, items_.size(), name,
                                      [this](size_t i) { return items_[i]->EntryName(); });
  if (at >= 0) return items_[static_cast<size_t>(at)];
  TSimpleXML* document = owner_ ? owner_->GetDocument() : nullptr;
  // With this option a lookup can change the list. A miss among 9 entries builds the index, then
  // the append drops it and Count becomes 10.
  if (document && (document->Options() & sxoAutoCreate)) return AddElement(name, "");
  return nullptr;
}

TSimpleXMLElemClassic* TSimpleXMLElems::AddElement(std::string_view name, std::string_view value) {
  auto element = std::make_unique<TSimpleXMLElemClassic>(owner_);
  // Done before the node is listed, so NoteRename returns at once and the parent's index is left
  // alone. An empty name leaves the element nameless.
  element->Rename(name);
  element->SetValue(value);
  element->SetFlag(TSimpleXMLElem::kAdded, true);
  TSimpleXMLElemClassic* added = element.get();
  Append(element.release());
  return added;
}

void TSimpleXMLElem::Enlist(std::vector<TSimpleXMLElem*>& items, TSimpleXMLElem* node, bool entryNameless) {
  std::unique_ptr<TSimpleXMLElem, xml::TNodeDeleter> guard(node);  // freed if the list cannot grow
  items.push_back(node);
  guard.release();
  node->SetFlag(kListed, true);
  node->SetFlag(kEntryNameless, entryNameless);
}

void TSimpleXMLElems::Append(TSimpleXMLElem* node) {
  TSimpleXMLElem::Enlist(items_, node, false);
  Changed();
}

void TSimpleXMLElems::Changed() { index_.reset(); }

void TSimpleXMLElems::Clear() {
  // Subtrees are taken apart level by level instead of by recursive
  // destruction, so no document is too deep to free.
  std::vector<TSimpleXMLElem*> doomed;
  doomed.swap(items_);
  Changed();
  // Example: in a list of p and q, where q has children r and s, q is popped, r and s are queued
  // behind p, q is freed, and then s, r and p follow.
  while (!doomed.empty()) {
    TSimpleXMLElem* node = doomed.back();
    doomed.pop_back();
    if (node->extras_) {
      std::vector<TSimpleXMLElem*>& kids = node->extras_->children.items_;
      doomed.insert(doomed.end(), kids.begin(), kids.end());
      // Without this the node's destructor would find its children still listed and free them a
      // second time.
      kids.clear();
    }
    xml::TNodeDeleter()(node);
  }
}

std::string TSimpleXMLElems::ReadChildren(TStream& stream, TSimpleXML* document) {
  TSimpleXML* decode = owner_ ? owner_->GetDocument() : nullptr;
  return ReadFromStream(stream, document, decode,
                        [this](xml::TNodeReader& r) { return r.ReadChildren(*this); });
}

// ---- attribute list -------------------------------------------------------

TSimpleXMLProps::~TSimpleXMLProps() = default;

TSimpleXMLProp* TSimpleXMLProps::At(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

TSimpleXMLProp* TSimpleXMLProps::Find(std::string_view name) {
  // An attribute's name has no setter, so only Add and Clear need to drop this index.
  long at = xml::TNameIndex::FindLast(index_, items_.size(), name,
                                      [this](size_t i) { return std::string_view(items_[i]->Name()); });
  if (at >= 0) return items_[static_cast<size_t>(at)].get();
  TSimpleXML* document = owner_ ? owner_->GetDocument() : nullptr;
  if (document && (document->Options() & sxoAutoCreate)) return Add(name, "");
  return nullptr;
}

TSimpleXMLProp* TSimpleXMLProps::Add(std::string_view name, std::string_view value) {
  items_.push_back(std::make_unique<TSimpleXMLProp>(this, name, value));
  index_.reset();
  // The list holds pointers, so the returned attribute stays at its address when the list grows;
  // it is valid until Clear or the list's end.
  return items_.back().get();
}

std::string TSimpleXMLProps::ValueOf(std::string_view name, std::string_view fallback) {
  // When Find auto-creates the attribute, the result is its empty value and not the fallback.
  TSimpleXMLProp* prop = Find(name);
  return prop ? prop->Value() : std::string(fallback);
}

void TSimpleXMLProps::Clear() {
  items_.clear();
  index_.reset();
}

void TSimpleXMLProps::ReadAttributes(TStream& stream) {
  TSimpleXML* decode = owner_ ? owner_->GetDocument() : nullptr;
  // No document is passed for events here; the owner's document serves decoding only.
  ReadFromStream(stream, nullptr, decode, [this](xml::TNodeReader& r) { r.ReadAttributes(*this); });
}

// ---- prolog list ----------------------------------------------------------

TSimpleXMLElem* TSimpleXMLElemsProlog::At(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

void TSimpleXMLElemsProlog::Clear() {
  std::vector<TSimpleXMLElem*> doomed;
  doomed.swap(items_);
  // No level-by-level queue here: each node's destructor clears its own content, if it has any.
  for (TSimpleXMLElem* node : doomed) xml::TNodeDeleter()(node);
}

void TSimpleXMLElemsProlog::Append(TSimpleXMLElem* node) { TSimpleXMLElem::Enlist(items_, node, true); }

void TSimpleXMLElemsProlog::ReadProlog(TStream& stream, TSimpleXML* document) {
  // The document given here receives events only; the decoding document is null, since prolog
  // nodes belong to none.
  ReadFromStream(stream, document, nullptr, [this](xml::TNodeReader& r) { r.ReadProlog(*this); });
}

}  // namespace qm
