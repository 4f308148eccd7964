// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parsing engine's code, a template over the builder so that the
// document's module instantiates it with its own (final) builder and the
// builder's calls are direct. Included only where that happens.

#include "xml/xml_reader.h"

#include <climits>
#include <cstring>
#include <algorithm>
#include <array>
#include <memory>

#include "xml/simple_xml_errors.h"

namespace qm::xml {

namespace reader_detail {

// Bytes that end the collected text when a tag opens inside element content.
constexpr std::array<bool, 256> MakeOpenStop() {
  std::array<bool, 256> t{};
  // NextInContent settles what a '<' opens at the first of these bytes. None of them occurs in
  // "<!--" or "<![CDATA[", so both openings can be matched whole before the scan stops. Adding
  // '!', '-' or '[' to the set would turn comments and CDATA sections into elements.
  t[' '] = t[':'] = t['>'] = t['/'] = true;
  return t;
}
inline constexpr std::array<bool, 256> kOpenStop = MakeOpenStop();

inline std::string_view ByteText(const char* at) { return std::string_view(at, 1); }

// Gives null when `c` is not in [from, to), an empty range included; callers take that as the
// input having run out.
inline const char* Find(const char* from, const char* to, char c) {
  return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
}

// Prolog nodes are read without a document: no events fire for them.
class TEventsOff {
 public:
  // The old value is kept instead of assuming true, so a guard made while events are already off
  // leaves them off. The destructor also runs when reading a prolog node throws.
  explicit TEventsOff(bool& on) : slot_(on), saved_(on) { on = false; }
  ~TEventsOff() { slot_ = saved_; }

 private:
  bool& slot_;
  bool saved_;
};

}  // namespace reader_detail

// Holds a node between its making and its handover to a list. Parse errors are thrown in between,
// and this destructor is what frees the node then.
template <class Builder>
class TXmlReader<Builder>::TNodeRef {
 public:
  TNodeRef(Builder& builder, TSimpleXMLElem* node) : builder_(builder), node_(node) {}
  // The source is emptied so that just one of the two frees the node.
  TNodeRef(TNodeRef&& o) noexcept : builder_(o.builder_), node_(o.node_) { o.node_ = nullptr; }
  TNodeRef& operator=(TNodeRef&&) = delete;
  ~TNodeRef() {
    if (node_) builder_.FreeNode(node_);
  }
  TSimpleXMLElem& operator*() const { return *node_; }
  TSimpleXMLElem* get() const { return node_; }
  TSimpleXMLElem* release() {
    TSimpleXMLElem* n = node_;
    node_ = nullptr;
    return n;
  }

 private:
  Builder& builder_;
  TSimpleXMLElem* node_;
};

// One level of the explicit stack: either an element being read, or, at the bottom for
// ReadChildren, a bare list with no element. `children` counts a pending text too, although no
// node exists for it yet.
template <class Builder>
struct TXmlReader<Builder>::Frame {
  Builder* builder = nullptr;
  TSimpleXMLElem* element = nullptr;  // null: bare content read into `list`
  TSimpleXMLElems* list = nullptr;           // where children go; an element's is made on first child
  bool owned = false;                        // freed with the frame when the read fails
  TextRef name;                              // the fixed name
  TextRef prefix;
  TextRef pending;  // a first text run, kept out of the list until a second child comes
  bool hasPending = false;
  int children = 0;

  // User-provided, so that making a frame does not zero it first.
  Frame() {}
  // The stack's vector moves its frames when it grows. The source must give up ownership, or
  // destroying the old storage would free elements that are still being read.
  Frame(Frame&& o) noexcept
      : builder(o.builder), element(o.element), list(o.list), owned(o.owned), name(std::move(o.name)),
        prefix(std::move(o.prefix)), pending(std::move(o.pending)), hasPending(o.hasPending),
        children(o.children) {
    o.owned = false;
  }
  Frame& operator=(Frame&&) = delete;
  ~Frame() {
    // Reached with `owned` set when an exception unwinds the stack: elements not yet attached to a
    // parent are freed here. The element passed to ReadElement belongs to the caller and never
    // sets the flag.
    if (owned) builder->FreeNode(element);
  }
};

// Adds the piece [from, to). A piece that starts where the view ends just lengthens it; with bytes
// "abcd", appending "ab" and then "cd" gives one view of four bytes. A piece from elsewhere forces
// a copy, and later pieces go to that copy.
template <class Builder>
void TXmlReader<Builder>::TextRef::Append(const char* from, const char* to) {
  if (from == to) return;
  if (!copy) {
    if (length == 0) {
      start = from;
      length = static_cast<size_t>(to - from);
      return;
    }
    if (start + length == from) {
      length += static_cast<size_t>(to - from);
      return;
    }
    copy = std::make_unique<std::string>(start, length);
  }
  copy->append(from, to);
}

template <class Builder>
TXmlReader<Builder>::TXmlReader(char* begin, char* end, int64_t base, int64_t total, Builder& builder, bool inSitu)
    : begin_(begin), p_(begin), end_(end), base_(base), total_(total), builder_(builder), inSitu_(inSitu) {
  // SIZE_MAX is an offset the input does not reach, so Progress() costs a single comparison when
  // nobody listens.
  nextReport_ = builder.ReportsProgress() ? static_cast<size_t>(kProgressBlock) : SIZE_MAX;
}

template <class Builder>
void TXmlReader<Builder>::ReportBlocks() {
  // Progress() is called between nodes, so one long text can cross several block ends, and each is
  // reported in turn. With base 100, total 30000 and 20000 bytes consumed, the positions are 8292
  // and 16484, and the next report is due at offset 24576.
  while (Consumed() >= nextReport_) {
    int64_t position = std::min<int64_t>(base_ + static_cast<int64_t>(nextReport_), total_);
    builder_.Progress(position, total_);
    nextReport_ += kProgressBlock;
  }
}

template <class Builder>
void TXmlReader<Builder>::Fail(const char* format, std::string_view a, std::string_view b) {
  throw ESimpleXMLError(sxe::FormatXmlError(format, a, b));
}

template <class Builder>
void TXmlReader<Builder>::Expect(std::string_view bytes, const char* mismatch, const char* ended) {
  // Running out of input is tested before the byte is compared, so a cut-off opening gives the
  // `ended` message and a wrong byte gives `mismatch`, with the expected and the found byte. On a
  // mismatch p_ stays at the offending byte.
  for (size_t i = 0; i < bytes.size(); ++i, ++p_) {
    if (p_ == end_) Fail(ended);
    if (*p_ != bytes[i]) Fail(mismatch, bytes.substr(i, 1), reader_detail::ByteText(p_));
  }
}

template <class Builder>
template <TTextField field>
void TXmlReader<Builder>::Store(TSimpleXMLElem& node, const TextRef& text) {
  // The last argument tells the builder whether the node may point at the bytes. That holds for a
  // view into an input that outlives the nodes, but not for a TextRef's own copy, which dies with
  // the TextRef, nor for the owned root.
  builder_.SetText(node, field, text.View(), !text.copy && inSitu_ && &node != ownedRoot_);
}

template <class Builder>
void TXmlReader<Builder>::DecodeInPlace(TextRef& text) {
  // Shortens the text where it lies, or replaces it by a copy when an event handler decodes it,
  // because the handler's result may have any length and could not be written back over the input.
  if (!decodeOn_ || text.length == 0) return;
  TDecoding decoding = builder_.Decoding();
  if (decoding == TDecoding::kNone) return;
  if (decoding == TDecoding::kByEvent) {
    std::string value(text.start, text.length);
    builder_.DecodeByEvent(value);
    text.Set(std::move(value));
    return;
  }
  // Without a '&' there is nothing to decode, and the bytes are left untouched.
  if (!std::memchr(text.start, '&', text.length)) return;
  // The text lies in this reader's writable input.
  char* s = begin_ + (text.start - begin_);
  if (decoding == TDecoding::kEntities)
    text.length = DecodeEntitiesInPlace(s, text.length);
  else
    text.length = DecodeBasicEntitiesInPlace(s, text.length);
}

template <class Builder>
auto TXmlReader<Builder>::ReadTextRun() -> TextRef {
  char* start = p_;
  const char* lt = reader_detail::Find(p_, end_, '<');
  // p_ moves past the run before folding and decoding shorten it. Both write inside the run, so
  // the bytes from '<' on stay intact, and what is left over behind the shortened text is not read
  // again.
  p_ = lt ? begin_ + (lt - begin_) : end_;
  TextRef text;
  text.start = start;
  // Folding comes before decoding so that spaces written as references survive: with entity
  // decoding on, "a&#32;&#32;b" keeps both spaces, while two plain spaces become one.
  text.length = FoldSpacesInPlace(start, static_cast<size_t>(p_ - start));
  DecodeInPlace(text);
  return text;
}

// ---- prolog ---------------------------------------------------------------

template <class Builder>
void TXmlReader<Builder>::ReadProlog(TSimpleXMLElemsProlog& list) {
  // Each round reads one prolog node. On return p_ is at the '<' of the document element, where
  // ReadElement must start, or at the end of the input.
  for (;;) {
    Progress();
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    if (*p_ != '<') Fail(sxe::kPrologText);
    // A lone '<' as the last byte is consumed as an unfinished tag; testing for it here also keeps
    // p_[1] inside the input.
    if (p_ + 1 == end_) {
      p_ = end_;
      return;
    }
    if (p_[1] != '!' && p_[1] != '?') return;  // the document element begins here
    std::string_view rest(p_, static_cast<size_t>(end_ - p_));
    // A CDATA section starts with "<!" but is no prolog node, so it is left for the caller like
    // the start of an element.
    if (rest.starts_with("<![CDATA[")) return;
    // Lives for one round of the loop, so events are back on at each exit from it, a thrown error
    // included.
    reader_detail::TEventsOff off(eventsOn_);
    TNodeKind kind;
    if (rest.starts_with("<!--")) {
      kind = TNodeKind::kComment;
    } else if (rest.starts_with("<?xml-stylesheet")) {
      kind = TNodeKind::kSheet;
    } else if (rest.starts_with("<?xml ")) {
      kind = TNodeKind::kHeader;
    } else if (rest.starts_with("<!DOCTYPE")) {
      kind = TNodeKind::kDocType;
    } else {
      // Another processing instruction or declaration: it never closes as
      // far as this reader knows, so the rest of the input belongs to it.
      p_ = end_;
      return;
    }
    TNodeRef node = Make(kind, nullptr);
    switch (kind) {
      case TNodeKind::kComment: ReadComment(*node); break;
      case TNodeKind::kSheet: ReadSheet(*node); break;
      case TNodeKind::kHeader: ReadHeader(*node); break;
      default: ReadDocType(*node); break;
    }
    // The node joins the list after it was read in full; one that fails halfway is freed by its
    // TNodeRef.
    builder_.AppendProlog(list, node.release());
  }
}

// ---- elements -------------------------------------------------------------

template <class Builder>
void TXmlReader<Builder>::ReadElement(TSimpleXMLElem& element) {
  // The caller's element sits at the bottom of the stack and is not marked as owned, so a failed
  // read leaves it to the caller.
  std::vector<Frame> stack(1);
  stack[0].builder = &builder_;
  stack[0].element = &element;
  // A self-closing tag and one cut off by the end of the input both complete the element with an
  // empty value, without reading content.
  if (ReadStartTag(stack[0]) != StartTag::kOpen) {
    Complete(stack[0], nullptr);
    return;
  }
  BeginContent(stack[0]);
  Run(stack);
}

template <class Builder>
std::string TXmlReader<Builder>::ReadChildren(TSimpleXMLElems& list) {
  // The old children go first. The result is the text of the end tag that stopped the read, for
  // example "a" for "</a>", or an empty string when the input ended.
  builder_.ClearList(list);
  std::vector<Frame> stack(1);
  stack[0].builder = &builder_;
  stack[0].list = &list;
  return Run(stack);
}

template <class Builder>
std::string TXmlReader<Builder>::Run(std::vector<Frame>& stack) {
  // Each round handles one child start or one content end. For "<a><b/>t</a>", b is pushed, closed
  // at once, popped and appended to a; then "t" becomes a text node, since a already has a child,
  // and "</a>" finishes a.
  for (;;) {
    std::string_view endText;
    if (NextInContent(stack.back(), endText) == Content::kChild) {
      // Taken before emplace_back, which may move the frames and leave references to them
      // dangling.
      TSimpleXMLElem* parent = ParentFor(stack.back());
      stack.emplace_back();
      Frame& child = stack.back();
      child.builder = &builder_;
      child.element = Make(TNodeKind::kElement, parent).release();
      child.owned = true;
      if (ReadStartTag(child) == StartTag::kOpen) {
        BeginContent(child);
        continue;
      }
      Complete(child, nullptr);
      TSimpleXMLElem* done = child.element;
      // Ownership is dropped before the pop, or the frame's destructor would free the finished
      // element. From here AddNode guards it.
      child.owned = false;
      stack.pop_back();
      AddNode(stack.back(), done);
      continue;
    }
    Frame& top = stack.back();
    // A bare list has no start tag to compare with, so the end tag's text goes back to the caller
    // unchecked.
    if (!top.element) return std::string(endText);
    FinishElement(top, endText);
    if (stack.size() == 1) return {};
    TSimpleXMLElem* done = top.element;
    top.owned = false;
    stack.pop_back();
    AddNode(stack.back(), done);
  }
}

template <class Builder>
auto TXmlReader<Builder>::ReadStartTag(Frame& frame) -> StartTag {
  // Expects p_ at the '<'. Name bytes are gathered up to a stop byte: a ':' turns what was
  // gathered into the prefix, white space leads into the attributes, and '>' or '/' fixes the
  // name. For "<x:a k='1'/>" that gives prefix "x", name "a" and kClosed.
  if (p_ == end_) return StartTag::kEnded;
  if (*p_ != '<') Fail(sxe::kTagStart, reader_detail::ByteText(p_));
  ++p_;
  TextRef collected;
  bool named = false;  // a byte other than ':' has followed the '<'
  for (;;) {
    const char* s = p_;
    while (s < end_ && !(kByteClass[static_cast<unsigned char>(*s)] & kTagStop)) ++s;
    if (s != p_) {
      collected.Append(p_, s);
      named = true;
      p_ = begin_ + (s - begin_);
    }
    // The gathered bytes are not moved to frame.name here, so Complete sees an empty name and the
    // element keeps the one it had.
    if (p_ == end_) return StartTag::kEnded;
    char c = *p_;
    if (IsWhite(c)) {
      // White space directly after '<' or after a leading ':' is an error, because no name byte
      // has come before it.
      if (!named) Fail(sxe::kNoName);
      ++p_;
      ReadAttributes(builder_.AttributesOf(*frame.element));
      continue;
    }
    ++p_;
    if (c == ':') {
      frame.prefix = std::move(collected);
      // A moved-from TextRef still holds its old start and length, so it has to be reset before
      // the name is gathered.
      collected.Restart();
      continue;
    }
    frame.name = std::move(collected);
    if (c == '>') return StartTag::kOpen;
    // '/': the tag must close right here.
    if (p_ == end_) return StartTag::kEnded;
    if (*p_ != '>') Fail(sxe::kTagEnd, reader_detail::ByteText(p_));
    ++p_;
    return StartTag::kClosed;
  }
}

// Called once a start tag turns out to be open, before its content is read, so new children do not
// mix with those of an earlier load.
template <class Builder>
void TXmlReader<Builder>::BeginContent(Frame& frame) { builder_.ClearChildren(*frame.element); }

template <class Builder>
TSimpleXMLElem* TXmlReader<Builder>::ParentFor(const Frame& frame) const {
  // For a bare list the parent is the element the builder names as the list's owner.
  return frame.element ? frame.element : builder_.OwnerOf(*frame.list);
}

template <class Builder>
auto TXmlReader<Builder>::Make(TNodeKind kind, TSimpleXMLElem* parent) -> TNodeRef {
  return TNodeRef(builder_, builder_.NewNode(kind, parent));
}

template <class Builder>
TSimpleXMLElems& TXmlReader<Builder>::ListOf(Frame& frame) {
  // The child list is asked for on first use, so an element with nothing but a single text does
  // not need one.
  if (!frame.list) frame.list = &builder_.ChildrenOf(*frame.element);
  return *frame.list;
}

template <class Builder>
auto TXmlReader<Builder>::NextInContent(Frame& frame, std::string_view& endText) -> Content {
  // Handles text, comments and CDATA sections itself and returns for a child element, with p_
  // still at its '<', or for the end of the content, with p_ behind the end tag.
  for (;;) {
    Progress();
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    // The end of the input looks like an end tag with empty text. FinishElement then refuses an
    // element whose name is not empty, while a bare list simply ends.
    if (p_ == end_) {
      endText = {};
      return Content::kEnd;
    }
    if (*p_ != '<') {
      AddText(frame, ReadTextRun());
      continue;
    }
    const char* q = p_ + 1;
    if (q < end_ && *q == '/') {
      ++q;
      const char* gt = reader_detail::Find(q, end_, '>');
      const char* stop = gt ? gt : end_;
      // A view into the input, taken as written between "</" and '>'; without a '>' it reaches to
      // the end of the input.
      endText = std::string_view(q, static_cast<size_t>(stop - q));
      p_ = gt ? begin_ + (gt + 1 - begin_) : end_;
      return Content::kEnd;
    }
    // Opening a tag: the collected text decides the kind of node.
    enum { kElement, kComment, kCData, kEnded } kind = kEnded;
    for (const char* s = q; s < end_; ++s) {
      if (reader_detail::kOpenStop[static_cast<unsigned char>(*s)]) {
        kind = kElement;
        break;
      }
      // Counts the bytes from '<' up to and including `s`, so each opening is compared exactly
      // once, when its last byte has been reached.
      size_t collected = static_cast<size_t>(s - p_) + 1;
      if (collected == 4 && std::memcmp(p_, "<!--", 4) == 0) {
        kind = kComment;
        break;
      }
      if (collected == 9 && std::memcmp(p_, "<![CDATA[", 9) == 0) {
        kind = kCData;
        break;
      }
    }
    // The input ended before the kind was known, as in "<ab": the remainder is dropped and the
    // content ends.
    if (kind == kEnded) {
      p_ = end_;
      endText = {};
      return Content::kEnd;
    }
    if (kind == kElement) return Content::kChild;
    TNodeRef node = Make(kind == kComment ? TNodeKind::kComment : TNodeKind::kCData, ParentFor(frame));
    if (kind == kComment)
      ReadComment(*node);
    else
      ReadCData(*node);
    AddNode(frame, node.release());
  }
}

template <class Builder>
void TXmlReader<Builder>::MaterializePending(Frame& frame) {
  // Turns the held-back text into a real node. AddNode calls this before appending, which keeps
  // the text ahead of the child that follows it. In "<a>hi<b/></a>" the list gets the text "hi"
  // first and then b.
  if (!frame.hasPending) return;
  frame.hasPending = false;
  TNodeRef text = Make(TNodeKind::kText, ParentFor(frame));
  Store<TTextField::kValue>(*text, frame.pending);
  builder_.Append(ListOf(frame), text.release());
}

template <class Builder>
void TXmlReader<Builder>::AddText(Frame& frame, TextRef&& text) {
  if (frame.element && frame.children == 0) {
    // Most elements hold just one text run, which becomes their value: no
    // node is made for it unless a second child follows.
    frame.pending = std::move(text);
    frame.hasPending = true;
    frame.children = 1;
    return;
  }
  TNodeRef node = Make(TNodeKind::kText, ParentFor(frame));
  Store<TTextField::kValue>(*node, text);
  AddNode(frame, node.release());
}

template <class Builder>
void TXmlReader<Builder>::AddNode(Frame& frame, TSimpleXMLElem* node) {
  // Making the pending text node may throw, so the new node is guarded until it is handed to the
  // list.
  TNodeRef guard(builder_, node);
  MaterializePending(frame);
  builder_.Append(ListOf(frame), guard.release());
  ++frame.children;
}

template <class Builder>
void TXmlReader<Builder>::FinishElement(Frame& frame, std::string_view endText) {
  // Names are compared byte for byte. An element opened by "<x:a>" ends with "</a>" or with
  // "</x:a>", whose three bytes are the prefix, a ':' and the name.
  std::string_view name = frame.name.View();
  if (endText != name) {
    // The end tag may also repeat the start tag's prefix.
    std::string_view prefix = frame.prefix.View();
    bool prefixed = !prefix.empty() && endText.size() == prefix.size() + 1 + name.size() &&
                    endText.starts_with(prefix) && endText[prefix.size()] == ':' &&
                    endText.ends_with(name);
    if (!prefixed) Fail(sxe::kEndTag, name, endText);
  }
  // A lone text run still pending becomes the element's value. If a second child came, the text is
  // already a node in the list and the value stays empty.
  bool textOnly = frame.children == 1 && frame.hasPending;
  frame.hasPending = false;
  Complete(frame, textOnly ? &frame.pending : nullptr);
}

template <class Builder>
void TXmlReader<Builder>::Complete(Frame& frame, TextRef* value) {
  // Stores what the frame gathered. Elements complete from the inside out, so for
  // "<a><b>x</b></a>" the events for b come before those for a.
  TSimpleXMLElem& e = *frame.element;
  std::string_view name = frame.name.View();
  // An empty name, from a cut-off tag, does not overwrite the existing one, and an equal name is
  // not stored a second time.
  if (!name.empty() && name != builder_.NameOf(e)) Store<TTextField::kName>(e, frame.name);
  // The value was decoded when its text run was read; it is not decoded again.
  if (value)
    Store<TTextField::kValue>(e, *value);
  else
    builder_.SetText(e, TTextField::kValue, {}, false);
  Store<TTextField::kPrefix>(e, frame.prefix);
  // Events come after the fields are stored, so a handler that looks at the element finds its new
  // name, value and prefix.
  if (eventsOn_) {
    if (builder_.ReportsTags()) builder_.TagParsed(builder_.NameOf(e));
    if (builder_.ReportsValues()) builder_.ValueParsed(builder_.NameOf(e), value ? value->View() : std::string_view());
  }
}

// ---- attributes -----------------------------------------------------------

template <class Builder>
void TXmlReader<Builder>::ReadAttributes(TSimpleXMLProps& props) {
  // Earlier attributes are cleared first. Reading stops, without consuming it, at '/', '>' or '?',
  // so the caller checks how the tag closes; '?' serves the header and the stylesheet. Input that
  // ends inside an attribute leaves that attribute out and raises no error here.
  builder_.ClearAttributes(props);
  for (;;) {
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    char c = *p_;
    if (c == '/' || c == '>' || c == '?') return;
    if (!IsNameByte(c)) Fail(sxe::kPropChar, reader_detail::ByteText(p_));
    const char* nameStart = p_;
    std::string_view prefix;
    for (;;) {
      while (p_ < end_ && IsNameByte(*p_)) ++p_;
      if (p_ == end_) return;
      if (*p_ != ':') break;
      // With more than one ':' the last part before the name wins: "a:b:c" gives prefix "b" and
      // name "c".
      prefix = std::string_view(nameStart, static_cast<size_t>(p_ - nameStart));
      nameStart = ++p_;
    }
    std::string_view name(nameStart, static_cast<size_t>(p_ - nameStart));
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    if (*p_ != '=') Fail(sxe::kPropChar, reader_detail::ByteText(p_));
    ++p_;
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    char quote = *p_;
    if (quote != '"' && quote != '\'') Fail(sxe::kPropQuote, reader_detail::ByteText(p_));
    const char* valueStart = ++p_;
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside,
    // as in "it's".
    const char* close = reader_detail::Find(valueStart, end_, quote);
    if (!close) {  // unfinished: not added
      p_ = end_;
      return;
    }
    // A copy, so decoding the value does not alter the input. Spaces in attribute values are not
    // folded.
    std::string value(valueStart, close);
    p_ = begin_ + (close + 1 - begin_);
    if (decodeOn_) builder_.DecodeValue(value);
    builder_.AddAttribute(props, prefix, name, value);
  }
}

// ---- other node kinds -----------------------------------------------------

template <class Builder>
void TXmlReader<Builder>::ReadText(TSimpleXMLElem& node) {
  // Takes everything up to the next '<' or the end of the input, white space at the front
  // included.
  TextRef text = ReadTextRun();
  Store<TTextField::kValue>(node, text);
  ValueEvent(text.View());
}

template <class Builder>
void TXmlReader<Builder>::ReadComment(TSimpleXMLElem& node) {
  Expect("<!--", sxe::kCommentExpected, sxe::kCommentEnd);
  const char* start = p_;
  for (;;) {
    const char* dash = reader_detail::Find(p_, end_, '-');
    // Two bytes are needed to tell a "--" from a single '-', so a '-' as the last byte means the
    // comment was cut off.
    if (!dash || dash + 1 == end_) {
      p_ = end_;
      Fail(sxe::kCommentEnd);
    }
    p_ = begin_ + (dash + 1 - begin_);
    if (dash[1] != '-') continue;  // a single '-' is text
    if (dash + 2 == end_) {
      p_ = end_;
      Fail(sxe::kCommentEnd);
    }
    if (dash[2] == '>') {
      // The comment is stored as written, neither folded nor decoded.
      TextRef text;
      text.start = start;
      text.length = static_cast<size_t>(dash - start);
      Store<TTextField::kValue>(node, text);
      p_ = begin_ + (dash + 3 - begin_);
      break;
    }
    // "--" and the byte after it are text only when a '>' follows that byte
    // (so "--->" does not end a comment); the scan goes on at the '>'.
    if (dash + 3 < end_ && dash[3] == '>') {
      p_ = begin_ + (dash + 3 - begin_);
      continue;
    }
    Fail(sxe::kCommentDashes);
  }
  // p_ is just behind "-->", so p_ - 3 is the end of the comment's text.
  ValueEvent(std::string_view(start, static_cast<size_t>(p_ - 3 - start)));
}

template <class Builder>
void TXmlReader<Builder>::ReadCData(TSimpleXMLElem& node) {
  Expect("<![CDATA[", sxe::kCDataExpected, sxe::kCDataEnd);
  const char* start = p_;
  for (;;) {
    const char* bracket = reader_detail::Find(p_, end_, ']');
    if (!bracket || bracket + 1 == end_) {
      p_ = end_;
      Fail(sxe::kCDataEnd);
    }
    // A single ']' is text, and the scan goes on at the byte after it.
    if (bracket[1] != ']') {
      p_ = begin_ + (bracket + 1 - begin_);
      continue;
    }
    if (bracket + 2 == end_) {
      p_ = end_;
      Fail(sxe::kCDataEnd);
    }
    if (bracket[2] == '>') {
      // The section's bytes are stored unchanged; a '&' or a run of spaces in them has no special
      // meaning.
      TextRef text;
      text.start = start;
      text.length = static_cast<size_t>(bracket - start);
      Store<TTextField::kValue>(node, text);
      p_ = begin_ + (bracket + 3 - begin_);
      break;
    }
    // "]]" and the byte after it are text (so "]]]>" does not end a section).
    p_ = begin_ + (bracket + 3 - begin_);
  }
  ValueEvent(std::string_view(start, static_cast<size_t>(p_ - 3 - start)));
}

template <class Builder>
void TXmlReader<Builder>::ReadHeader(TSimpleXMLElem& node) {
  // The white space after "<?xml" is left for ReadAttributes, which skips it.
  Expect("<?xml", sxe::kHeaderExpected, sxe::kCommentEnd);
  ReadAttributes(builder_.AttributesOf(node));
  // Comes before the closing is checked, so the builder has the declaration even when "?>" is
  // missing and an error is thrown.
  builder_.TakeDeclaration(node);
  Expect("?>", sxe::kHeaderExpected, sxe::kCommentEnd);
}

template <class Builder>
void TXmlReader<Builder>::ReadDocType(TSimpleXMLElem& node) {
  Expect("<!DOCTYPE", sxe::kHeaderExpected, sxe::kCommentEnd);
  const char* start = p_;
  // Switching the awaited byte keeps a '>' inside the brackets from ending the declaration:
  // "<!DOCTYPE a [<!ELEMENT a (b)>]>" ends at its last '>'.
  char awaited = '>';  // ']' while inside an internal subset
  for (; p_ < end_; ++p_) {
    char c = *p_;
    if (awaited == '>') {
      if (c == '>') break;
      if (c == '[') awaited = ']';
    } else if (c == ']') {
      awaited = '>';
    }
  }
  if (p_ == end_) Fail(sxe::kCommentEnd);
  // The node gets the text without surrounding blanks and control bytes, while the event gets it
  // untrimmed.
  std::string_view raw(start, static_cast<size_t>(p_ - start));
  ++p_;
  std::string_view trimmed = raw;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 32) trimmed.remove_prefix(1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 32) trimmed.remove_suffix(1);
  TextRef text;
  text.start = trimmed.data();
  text.length = trimmed.size();
  Store<TTextField::kValue>(node, text);
  ValueEvent(raw);
}

template <class Builder>
void TXmlReader<Builder>::ReadSheet(TSimpleXMLElem& node) {
  // The attributes stop at '?', which Expect then needs to be followed by '>'.
  Expect("<?xml-stylesheet", sxe::kSheetExpected, sxe::kSheetEnd);
  ReadAttributes(builder_.AttributesOf(node));
  Expect("?>", sxe::kSheetExpected, sxe::kSheetEnd);
}

}  // namespace qm::xml
