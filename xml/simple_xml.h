// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small byte-oriented XML document reader.
//
// A document (TSimpleXML) loads a whole file or stream into memory, parses an
// optional prolog (XML declaration, comments, DOCTYPE, stylesheet
// instructions) and one document element into a tree of nodes, and answers
// two questions about any element: which child bears a given name (Find,
// without regard to letter case, the last one added when several do) and
// which child stands at a position (At). It is not a validating processor:
// every character is one byte and is never transcoded, no DTD is processed,
// a namespace prefix is only recorded, and a fixed set of entities is
// decoded. Every syntax error raises ESimpleXMLError with one of the texts
// of simple_xml_errors.h; errors opening or reading a file come from the
// stream layer.
//
// Ownership: the document owns DocumentElement and PrologItems; a node owns
// its child and attribute lists, and a list owns its nodes. Texts loaded by
// LoadStream/LoadFile may point into the document's load buffer, which lives
// until the next load (the tree it fed is cleared first) or the document's
// destruction.
//
// Threads: none. A document and its nodes are used by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"
#include "platform/component/component.h"
#include "platform/streams/streams.h"
#include "xml/name_index.h"
#include "xml/simple_xml_errors.h"
#include "xml/xml_text.h"

namespace qm {

class TSimpleXML;
class TSimpleXMLElem;
class TSimpleXMLElemClassic;
class TSimpleXMLProps;

namespace xml {
template <class Builder>
class TXmlReader;
class TXmlArena;
class TTreeBuilder;
// The parsing engine as the document's module instantiates it.
using TNodeReader = TXmlReader<TTreeBuilder>;
// Destroys a node wherever it was made (the heap or a load's arena).
struct TNodeDeleter {
  void operator()(TSimpleXMLElem* node) const;
};
}  // namespace xml


// Set of options, one bit each.
enum TSimpleXMLOption : unsigned {
  sxoAutoCreate = 1,        // a Find that finds nothing creates the element
  sxoAutoIndent = 2,        // the write side indents children
  sxoAutoEncodeValue = 4,   // full entity and character-reference coding
  sxoAutoEncodeEntity = 8,  // the five named entities only (when sxoAutoEncodeValue is absent)
};
using TSimpleXMLOptions = unsigned;
inline constexpr TSimpleXMLOptions kSimpleXMLDefaultOptions =
    sxoAutoIndent | sxoAutoEncodeValue | sxoAutoEncodeEntity;  // 14

using TOnSimpleProgress = std::function<void(TSimpleXML& sender, int64_t position, int64_t total)>;
using TOnSimpleXMLParsed = std::function<void(TSimpleXML& sender, std::string_view name)>;
using TOnValueParsed =
    std::function<void(TSimpleXML& sender, std::string_view name, std::string_view value)>;
using TSimpleXMLEncodeEvent = std::function<void(TSimpleXML& sender, std::string& value)>;
using TSimpleXMLEncodeStreamEvent =
    std::function<void(TSimpleXML& sender, TStream& inStream, TStream& outStream)>;

// An ordered list of child nodes of one element, in document order, each
// entered under the node's name when it was added (kept in step by Rename).
// Nameless nodes (text runs, comments, CDATA sections) are entries too.
class TSimpleXMLElems {
 public:
  explicit TSimpleXMLElems(TSimpleXMLElem* owner) : owner_(owner) {}
  ~TSimpleXMLElems();
  TSimpleXMLElems(const TSimpleXMLElems&) = delete;
  TSimpleXMLElems& operator=(const TSimpleXMLElems&) = delete;

  TSimpleXMLElem* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // The node at a 0-based position, or null outside 0..Count()-1.
  TSimpleXMLElem* At(int index) const;
  // The entry name at a position ('' outside the list).
  std::string_view NameAt(int index) const;
  // The last node whose entry name equals `name` without regard to letter
  // case, or null; with sxoAutoCreate in the owner's document's options a
  // miss appends and returns an empty element of that name. Never throws
  // ESimpleXMLError.
  TSimpleXMLElem* Find(std::string_view name);
  // Appends a new element (parent: the owner) named `name` with `value`.
  TSimpleXMLElemClassic* AddElement(std::string_view name, std::string_view value);
  // Frees every node and empties the list.
  void Clear();
  // Clears the list, then reads element content from the stream's position
  // up to and including an end tag; returns the end tag's text ('' when the
  // stream ends first). `document` (may be null) receives the parse events.
  std::string ReadChildren(TStream& stream, TSimpleXML* document);

 private:
  friend class TSimpleXMLElem;
  friend class xml::TTreeBuilder;
  void Append(TSimpleXMLElem* node);  // takes ownership
  void Changed();

  TSimpleXMLElem* owner_;
  std::vector<TSimpleXMLElem*> items_;
  std::unique_ptr<xml::TNameIndex> index_;  // null until the next Find
};

// One attribute: name, value and namespace prefix.
class TSimpleXMLProp {
 public:
  TSimpleXMLProp(TSimpleXMLProps* parent, std::string_view name, std::string_view value)
      : parent_(parent), name_(name), value_(value) {}
  const std::string& Name() const { return name_; }
  const std::string& Value() const { return value_; }
  void SetValue(std::string_view value) { value_ = value; }
  const std::string& Prefix() const { return prefix_; }
  void SetPrefix(std::string_view prefix) { prefix_ = prefix; }
  TSimpleXMLProps* Parent() const { return parent_; }

 private:
  TSimpleXMLProps* parent_;
  std::string name_;
  std::string value_;
  std::string prefix_;
};

// An ordered list of attributes; duplicates allowed.
class TSimpleXMLProps {
 public:
  explicit TSimpleXMLProps(TSimpleXMLElem* owner) : owner_(owner) {}
  ~TSimpleXMLProps();
  TSimpleXMLProps(const TSimpleXMLProps&) = delete;
  TSimpleXMLProps& operator=(const TSimpleXMLProps&) = delete;

  TSimpleXMLElem* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TSimpleXMLProp* At(int index) const;
  // As TSimpleXMLElems::Find; auto-creation calls Add(name, "").
  TSimpleXMLProp* Find(std::string_view name);
  // Appends a new attribute without looking for an existing one.
  TSimpleXMLProp* Add(std::string_view name, std::string_view value);
  // The value of Find(name), or `fallback` when there is none.
  std::string ValueOf(std::string_view name, std::string_view fallback);
  void Clear();
  // Clears the list, then reads attributes from the stream's position up to
  // '/', '>' or '?' (not consumed) or the end of the stream.
  void ReadAttributes(TStream& stream);

 private:
  TSimpleXMLElem* owner_;
  std::vector<std::unique_ptr<TSimpleXMLProp>> items_;
  std::unique_ptr<xml::TNameIndex> index_;
};

// The base of the seven node kinds.
class TSimpleXMLElem {
 public:
  explicit TSimpleXMLElem(TSimpleXMLElem* parent);
  // Clears Parent, frees the whole subtree (without recursion, so any depth
  // is fine) and both lists.
  virtual ~TSimpleXMLElem();
  TSimpleXMLElem(const TSimpleXMLElem&) = delete;
  TSimpleXMLElem& operator=(const TSimpleXMLElem&) = delete;

  // '' for every kind but elements.
  std::string_view Name() const { return name_.View(); }
  std::string_view Value() const { return value_.View(); }
  void SetValue(std::string_view value) { value_.Assign(value); }
  // The namespace prefix of an element (the part of its start tag before ':').
  std::string_view Prefix() const;
  void SetPrefix(std::string_view prefix);
  // The element whose child list holds the node; null for DocumentElement
  // and prolog nodes.
  TSimpleXMLElem* Parent() const { return parent_; }
  // Created on first use; owned.
  TSimpleXMLElems& Children();
  TSimpleXMLProps& Attributes();
  // Counts without creating the lists.
  int ChildCount() const;
  int AttributeCount() const;
  // The document; set on DocumentElement only.
  virtual TSimpleXML* Document() const { return nullptr; }
  // The list AddElement put the node into; null for nodes made by the readers.
  TSimpleXMLElems* Container() const;
  // Follows Parent links to the top node and returns its Document.
  TSimpleXML* GetDocument() const;
  // Does nothing when newName is '' or equals Name; otherwise, when the node
  // has a Parent and a non-empty old name, its entry in the parent's child
  // list takes the new name; then Name becomes newName.
  void Rename(std::string_view newName);
  // Frees all children and attributes; Name, Value and Prefix stay.
  virtual void ClearContent();
  // Reads this node's kind from the stream's position and leaves the stream
  // just after the node. `document` (may be null) receives the parse events.
  void ReadNode(TStream& stream, TSimpleXML* document);
  // Writes the node as XML text on lines ended by CR LF, `indent` before
  // each; calls progressTarget->OnSaveProgress after each node when given.
  virtual void WriteNode(TStream& stream, std::string_view indent,
                         TSimpleXML* progressTarget) const = 0;

 protected:
  // The kind's reader, at the reader's position.
  virtual void Read(xml::TNodeReader& reader) = 0;
  // Shared by the kinds' WriteNode: a line ended by CR LF; a text encoded
  // by the node's document (unchanged without one); the attributes as
  // written in a start tag; the progress call after a node.
  static void WriteLine(TStream& stream, std::string_view text);
  std::string Encoded(std::string_view text) const;
  std::string EncodedAttributes() const;
  static void Written(TStream& stream, TSimpleXML* progressTarget);
  // One line: indent, opening delimiter, body, closing delimiter; then the progress call.
  static void WriteDelimited(TStream& stream, std::string_view indent, std::string_view open,
                             std::string_view body, std::string_view close, TSimpleXML* progressTarget);

 private:
  friend class TSimpleXMLElems;
  friend class TSimpleXMLElemsProlog;
  friend class xml::TTreeBuilder;
  friend struct xml::TNodeDeleter;
  struct Extras;
  // Flags kept in name_.Spare().
  enum : uint8_t { kAdded = 1, kListed = 2, kEntryNameless = 4, kInArena = 8, kExtrasInArena = 16 };
  bool Flag(uint8_t f) const { return name_.Spare() & f; }
  void SetFlag(uint8_t f, bool on) {
    name_.Spare() = on ? (name_.Spare() | f) : (name_.Spare() & ~f);
  }
  std::string_view EntryName() const { return Flag(kEntryNameless) ? std::string_view() : Name(); }
  Extras& GetExtras();
  // Keeps the entry name in the parent's list in step before Name changes.
  void NoteRename();
  xml::TXmlStr* PrefixSlot(bool create);
  // Appends a node to a list's items, which then own it.
  static void Enlist(std::vector<TSimpleXMLElem*>& items, TSimpleXMLElem* node, bool entryNameless);

  TSimpleXMLElem* parent_;
  Extras* extras_ = nullptr;  // children, attributes, prefix: most nodes have none; owned
  xml::TXmlStr name_;
  xml::TXmlStr value_;
};

// What only some nodes have, kept apart so that the others stay small.
struct TSimpleXMLElem::Extras {
  explicit Extras(TSimpleXMLElem* owner) : children(owner) {}
  TSimpleXMLElems children;
  std::unique_ptr<TSimpleXMLProps> attributes;
  xml::TXmlStr prefix;
};

// An element.
class TSimpleXMLElemClassic : public TSimpleXMLElem {
 public:
  using TSimpleXMLElem::TSimpleXMLElem;
  void WriteNode(TStream& stream, std::string_view indent, TSimpleXML* progressTarget) const override;

 protected:
  void Read(xml::TNodeReader& reader) override;
};

// A run of character data between tags; Value is the decoded text.
class TSimpleXMLElemText : public TSimpleXMLElem {
 public:
  using TSimpleXMLElem::TSimpleXMLElem;
  void WriteNode(TStream& stream, std::string_view indent, TSimpleXML* progressTarget) const override;

 protected:
  void Read(xml::TNodeReader& reader) override;
};

// A comment; Value is the text between "<!--" and "-->", not decoded.
class TSimpleXMLElemComment : public TSimpleXMLElem {
 public:
  using TSimpleXMLElem::TSimpleXMLElem;
  void WriteNode(TStream& stream, std::string_view indent, TSimpleXML* progressTarget) const override;

 protected:
  void Read(xml::TNodeReader& reader) override;
};

// A CDATA section; Value is the text between "<![CDATA[" and "]]>", not decoded.
class TSimpleXMLElemCData : public TSimpleXMLElem {
 public:
  using TSimpleXMLElem::TSimpleXMLElem;
  void WriteNode(TStream& stream, std::string_view indent, TSimpleXML* progressTarget) const override;

 protected:
  void Read(xml::TNodeReader& reader) override;
};

// The XML declaration.
class TSimpleXMLElemHeader : public TSimpleXMLElem {
 public:
  using TSimpleXMLElem::TSimpleXMLElem;
  const std::string& Version() const { return version_; }
  void SetVersion(std::string_view v) { version_ = v; }
  const std::string& Encoding() const { return encoding_; }
  void SetEncoding(std::string_view e) { encoding_ = e; }
  bool Standalone() const { return standalone_; }
  void SetStandalone(bool s) { standalone_ = s; }
  void WriteNode(TStream& stream, std::string_view indent, TSimpleXML* progressTarget) const override;

 protected:
  void Read(xml::TNodeReader& reader) override;

 private:
  friend class xml::TTreeBuilder;
  std::string version_ = "1.0";
  std::string encoding_ = "iso-8859-1";
  bool standalone_ = false;
};

// A DOCTYPE declaration; Value is its content after "<!DOCTYPE", trimmed.
class TSimpleXMLElemDocType : public TSimpleXMLElem {
 public:
  using TSimpleXMLElem::TSimpleXMLElem;
  void WriteNode(TStream& stream, std::string_view indent, TSimpleXML* progressTarget) const override;

 protected:
  void Read(xml::TNodeReader& reader) override;
};

// An xml-stylesheet instruction; its attributes stay in Attributes.
class TSimpleXMLElemSheet : public TSimpleXMLElem {
 public:
  using TSimpleXMLElem::TSimpleXMLElem;
  void WriteNode(TStream& stream, std::string_view indent, TSimpleXML* progressTarget) const override;

 protected:
  void Read(xml::TNodeReader& reader) override;
};

// The prolog nodes of the last load, in document order, each entered with
// an empty name; owns them. Prolog nodes have no parent and no document.
class TSimpleXMLElemsProlog {
 public:
  TSimpleXMLElemsProlog() = default;
  ~TSimpleXMLElemsProlog() { Clear(); }
  TSimpleXMLElemsProlog(const TSimpleXMLElemsProlog&) = delete;
  TSimpleXMLElemsProlog& operator=(const TSimpleXMLElemsProlog&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TSimpleXMLElem* At(int index) const;
  void Clear();
  // Reads prolog nodes from the stream's position, appending them, and
  // leaves the stream where the document element begins (or at its end).
  void ReadProlog(TStream& stream, TSimpleXML* document);

 private:
  friend class xml::TTreeBuilder;
  void Append(TSimpleXMLElem* node);
  std::vector<TSimpleXMLElem*> items_;
};

// The document.
class TSimpleXML : public TComponent {
 public:
  // Block size in which the readers pull the input and report progress.
  static constexpr int64_t kBlockSize = 8192;

  explicit TSimpleXML(TComponent* owner = nullptr);
  ~TSimpleXML() override;

  // The name last assigned; assigning loads that file.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& fileName);
  TSimpleXMLOptions Options() const { return options_; }
  void SetOptions(TSimpleXMLOptions options) { options_ = options; }
  // Added once per nesting level by the write side; default two spaces. A
  // new value is taken only when it consists of spaces and tabs (or is empty).
  const std::string& IndentString() const { return indentString_; }
  void SetIndentString(std::string_view indent);

  // Receives the document element at every load; owned.
  TSimpleXMLElemClassic& DocumentElement() { return *documentElement_; }
  // The prolog nodes of the last load; owned.
  TSimpleXMLElemsProlog& PrologItems() { return prologItems_; }

  // Reads the whole file, then parses it as LoadStream does. A file that
  // cannot be opened or read raises the stream layer's error.
  void LoadFile(const std::string& fileName);
  // Replaces the tree with the one parsed from the stream's position; leaves
  // the stream just after the document element. Raises ESimpleXMLError on a
  // syntax error; the nodes completed before it stay in the tree.
  void LoadStream(TStream& stream);

  // Entity decoding and encoding as the options (or the events) select.
  void DecodeText(std::string& text);
  void EncodeText(std::string& text);

  TOnSimpleProgress OnLoadProgress;
  TOnSimpleProgress OnSaveProgress;
  TOnSimpleXMLParsed OnTagParsed;
  TOnValueParsed OnValueParsed;
  TSimpleXMLEncodeEvent OnEncodeValue;
  TSimpleXMLEncodeEvent OnDecodeValue;
  TSimpleXMLEncodeStreamEvent OnEncodeStream;
  TSimpleXMLEncodeStreamEvent OnDecodeStream;

 private:
  void Parse(xml::TBytes&& bytes, TStream* source, int64_t base);

  std::string fileName_;
  TSimpleXMLOptions options_ = kSimpleXMLDefaultOptions;
  std::string indentString_ = "  ";
  std::unique_ptr<TSimpleXMLElemClassic> documentElement_;
  TSimpleXMLElemsProlog prologItems_;
  std::unique_ptr<char[]> buffer_;  // the bytes of the last load; loaded texts point into it
  std::unique_ptr<xml::TXmlArena> arena_;  // the nodes of the last load
};

}  // namespace qm
