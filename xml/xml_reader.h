#pragma once
// The parsing engine behind the nodes' readers.
//
// It works on one contiguous, writable byte range: the input from the
// stream's position to its end, read whole beforehand. Text runs are folded
// and decoded in place (the result is never longer than the input), so a
// loaded text can point straight into that range instead of being copied.
// Elements are read with an explicit stack rather than by recursion, so the
// depth of a document is bounded only by memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/simple_xml.h"
#include "xml/xml_arena.h"

namespace qm::xml {

// The bytes from the stream's position to its end.
TBytes ReadRest(TStream& stream);
TBytes ReadRest(TStream& stream, int64_t count);

class TXmlReader {
 public:
  // [begin, end): the input; `base`: its position in the stream; `total`:
  // the stream's size (for progress). `passed`: the document passed to the
  // readers, which receives the events (null: no events). `inSitu`: the
  // range outlives every node made, so texts may point into it.
  TXmlReader(char* begin, char* end, int64_t base, int64_t total, TSimpleXML* passed, bool inSitu);

  // Bytes consumed so far.
  size_t Consumed() const { return static_cast<size_t>(p_ - begin_); }
  // The document whose decoding applies to texts and attribute values (the
  // GetDocument of the node being read), or null: no decoding.
  void SetDecodeDocument(TSimpleXML* document) { decode_ = document; }
  // An element whose texts must be copied even in situ (the document
  // element: it keeps its name across loads).
  void SetOwnedRoot(const TSimpleXMLElem* root) { ownedRoot_ = root; }
  // Where the nodes of an in-situ load are made (null: on the heap).
  void SetArena(TXmlArena* arena) { arena_ = arena; }

  void ReadProlog(TSimpleXMLElemsProlog& list);
  void ReadElement(TSimpleXMLElemClassic& element);
  std::string ReadChildren(TSimpleXMLElems& list);
  void ReadText(TSimpleXMLElemText& node);
  void ReadAttributes(TSimpleXMLProps& props);
  void ReadComment(TSimpleXMLElemComment& node);
  void ReadCData(TSimpleXMLElemCData& node);
  void ReadHeader(TSimpleXMLElemHeader& node);
  void ReadDocType(TSimpleXMLElemDocType& node);
  void ReadSheet(TSimpleXMLElemSheet& node);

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
  template <class T>
  std::unique_ptr<T, TNodeDeleter> Make(TSimpleXMLElem* parent);
  TSimpleXMLElem::Extras& ExtrasOf(TSimpleXMLElem& node);
  TSimpleXMLElems& ListOf(Frame& frame);

  TextRef ReadTextRun();
  void DecodeInPlace(TextRef& text);
  void DecodeString(std::string& text) const;
  void Expect(std::string_view bytes, const char* mismatch, const char* ended);
  void Store(xml::TXmlStr& target, const TextRef& text, const TSimpleXMLElem* node);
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
  TSimpleXML* passed_;
  TSimpleXML* progress_;  // receives OnLoadProgress per block, or null
  TSimpleXML* decode_ = nullptr;
  const TSimpleXMLElem* ownedRoot_ = nullptr;
  TXmlArena* arena_ = nullptr;
  bool inSitu_;
  size_t nextReport_;  // offset of the next block end to report; SIZE_MAX when not reporting
};

}  // namespace qm::xml
