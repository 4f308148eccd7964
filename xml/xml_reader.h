// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parsing engine behind the nodes' readers.
//
// It works on one contiguous, writable byte range: the input from the
// stream's position to its end, read whole beforehand. Text runs are folded
// and decoded in place (the result is never longer than the input), so a
// loaded text can point straight into that range instead of being copied.
// Elements are read with an explicit stack rather than by recursion, so the
// depth of a document is bounded only by memory.
//
// The engine builds the tree through a builder with TXmlBuilder's calls and
// knows the node classes by name only. It is a template over that builder:
// the document's module instantiates it with its final builder (code in
// xml_reader_impl.h), so those calls are direct and inline on the hot path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streams/streams.h"
#include "xml/xml_builder.h"
#include "xml/xml_text.h"

namespace qm::xml {

// Bytes between two progress reports.
inline constexpr int64_t kProgressBlock = 8192;

// The bytes from the stream's position to its end.
TBytes ReadRest(TStream& stream);
TBytes ReadRest(TStream& stream, int64_t count);

template <class Builder>
class TXmlReader {
 public:
  // [begin, end): the input; `base`: its position in the stream; `total`:
  // the stream's size (for progress). `builder` makes the nodes and passes
  // the events on. `inSitu`: the range outlives every node made, so texts
  // may point into it.
  TXmlReader(char* begin, char* end, int64_t base, int64_t total, Builder& builder, bool inSitu);

  // Bytes consumed so far.
  size_t Consumed() const { return static_cast<size_t>(p_ - begin_); }
  // Whether texts and attribute values are decoded (as the builder says).
  void SetDecoding(bool on) { decodeOn_ = on; }
  // An element whose texts must be copied even in situ (the document
  // element: it keeps its name across loads).
  void SetOwnedRoot(const TSimpleXMLElem* root) { ownedRoot_ = root; }

  // Each reads its kind of node into `node` (made by the builder as that kind).
  void ReadProlog(TSimpleXMLElemsProlog& list);
  void ReadElement(TSimpleXMLElem& element);
  std::string ReadChildren(TSimpleXMLElems& list);
  void ReadText(TSimpleXMLElem& node);
  void ReadAttributes(TSimpleXMLProps& props);
  void ReadComment(TSimpleXMLElem& node);
  void ReadCData(TSimpleXMLElem& node);
  void ReadHeader(TSimpleXMLElem& node);
  void ReadDocType(TSimpleXMLElem& node);
  void ReadSheet(TSimpleXMLElem& node);

 private:
  // A text collected from the input: a view into it, or, once it could not
  // stay one (pieces apart, or a decoding event rewrote it), a copy.
  struct TextRef {
    const char* start = nullptr;
    size_t length = 0;
    std::unique_ptr<std::string> copy;  // rare: made only when needed
    std::string_view View() const { return copy ? std::string_view(*copy) : std::string_view(start, length); }
    void Restart() { *this = TextRef(); }
    void Append(const char* from, const char* to);
    // Replaces the text by `text`, kept as a copy.
    void Set(std::string text) { copy = std::make_unique<std::string>(std::move(text)); }
  };
  struct Frame;
  enum class StartTag { kOpen, kClosed, kEnded };
  enum class Content { kChild, kEnd };

  std::string Run(std::vector<Frame>& stack);
  StartTag ReadStartTag(Frame& frame);
  Content NextInContent(Frame& frame, std::string_view& endText);
  void BeginContent(Frame& frame);
  void AddText(Frame& frame, TextRef&& text);
  void AddNode(Frame& frame, TSimpleXMLElem* node);
  void MaterializePending(Frame& frame);
  void FinishElement(Frame& frame, std::string_view endText);
  void Complete(Frame& frame, TextRef* value);
  TSimpleXMLElem* ParentFor(const Frame& frame) const;
  // A node of the builder's, freed unless released.
  class TNodeRef;
  TNodeRef Make(TNodeKind kind, TSimpleXMLElem* parent);
  TSimpleXMLElems& ListOf(Frame& frame);

  TextRef ReadTextRun();
  void DecodeInPlace(TextRef& text);
  void Expect(std::string_view bytes, const char* mismatch, const char* ended);
  // One per field, so that the builder's choice of field folds away.
  template <TTextField field>
  void Store(TSimpleXMLElem& node, const TextRef& text);
  void ValueEvent(std::string_view value) {
    if (eventsOn_ && builder_.ReportsValues()) builder_.ValueParsed("", value);
  }
  [[noreturn]] void Fail(const char* format, std::string_view a = {}, std::string_view b = {});
  void Progress() {
    if (Consumed() >= nextReport_) ReportBlocks();
  }
  void ReportBlocks();

  char* begin_;
  char* p_;
  char* end_;
  int64_t base_;
  int64_t total_;
  Builder& builder_;
  bool eventsOn_ = true;   // off while the prolog is read
  bool decodeOn_ = false;
  const TSimpleXMLElem* ownedRoot_ = nullptr;
  bool inSitu_;
  size_t nextReport_;  // offset of the next block end to report; SIZE_MAX when not reporting
};

}  // namespace qm::xml
