#include "xml/xml_reader.h"

#include <climits>
#include <cstring>
#include <memory>

namespace qm::xml {

namespace {

// Bytes that end the collected text when a tag opens inside element content.
constexpr std::array<bool, 256> MakeOpenStop() {
  std::array<bool, 256> t{};
  t[' '] = t[':'] = t['>'] = t['/'] = true;
  return t;
}
constexpr std::array<bool, 256> kOpenStop = MakeOpenStop();

std::string_view ByteText(const char* at) { return std::string_view(at, 1); }

const char* Find(const char* from, const char* to, char c) {
  return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
}

// Prolog nodes are read without a document: no events fire for them.
class TEventsOff {
 public:
  explicit TEventsOff(TSimpleXML*& passed) : slot_(passed), saved_(passed) { passed = nullptr; }
  ~TEventsOff() { slot_ = saved_; }

 private:
  TSimpleXML*& slot_;
  TSimpleXML* saved_;
};

}  // namespace

struct TXmlReader::Frame {
  TSimpleXMLElemClassic* element = nullptr;  // null: bare content read into `list`
  TSimpleXMLElems* list = nullptr;           // where children go; an element's is made on first child
  bool owned = false;                        // freed with the frame when the read fails
  TextRef name;                              // the fixed name
  TextRef prefix;
  TextRef pending;  // a first text run, kept out of the list until a second child comes
  bool hasPending = false;
  int children = 0;

  // User-provided, so that making a frame does not zero it first.
  Frame() {}
  Frame(Frame&& o) noexcept
      : element(o.element), list(o.list), owned(o.owned), name(std::move(o.name)),
        prefix(std::move(o.prefix)), pending(std::move(o.pending)), hasPending(o.hasPending),
        children(o.children) {
    o.owned = false;
  }
  Frame& operator=(Frame&&) = delete;
  ~Frame() {
    if (owned) TNodeDeleter()(element);
  }
};

void TXmlReader::TextRef::Append(const char* from, const char* to) {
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

TXmlReader::TXmlReader(char* begin, char* end, int64_t base, int64_t total, TSimpleXML* passed, bool inSitu)
    : begin_(begin), p_(begin), end_(end), base_(base), total_(total), passed_(passed), inSitu_(inSitu) {
  progress_ = passed && passed->OnLoadProgress ? passed : nullptr;
  nextReport_ = progress_ ? static_cast<size_t>(TSimpleXML::kBlockSize) : SIZE_MAX;
}

void TXmlReader::ReportBlocks() {
  while (Consumed() >= nextReport_) {
    int64_t position = std::min<int64_t>(base_ + static_cast<int64_t>(nextReport_), total_);
    progress_->OnLoadProgress(*progress_, position, total_);
    nextReport_ += TSimpleXML::kBlockSize;
  }
}

void TXmlReader::Fail(const char* format, std::string_view a, std::string_view b) {
  throw ESimpleXMLError(sxe::FormatXmlError(format, a, b));
}

void TXmlReader::Expect(std::string_view bytes, const char* mismatch, const char* ended) {
  for (size_t i = 0; i < bytes.size(); ++i, ++p_) {
    if (p_ == end_) Fail(ended);
    if (*p_ != bytes[i]) Fail(mismatch, bytes.substr(i, 1), ByteText(p_));
  }
}

void TXmlReader::Store(TXmlStr& target, const TextRef& text, const TSimpleXMLElem* node) {
  if (text.copy || !inSitu_ || node == ownedRoot_)
    target.Assign(text.View());
  else
    target.Borrow(text.start, text.length);
}

void TXmlReader::DecodeInPlace(TextRef& text) {
  if (!decode_ || text.length == 0) return;
  if (decode_->OnDecodeValue) {
    std::string value(text.start, text.length);
    decode_->OnDecodeValue(*decode_, value);
    text.Set(std::move(value));
    return;
  }
  if (!std::memchr(text.start, '&', text.length)) return;
  // The text lies in this reader's writable input.
  char* s = begin_ + (text.start - begin_);
  if (decode_->Options() & sxoAutoEncodeValue)
    text.length = DecodeEntitiesInPlace(s, text.length);
  else if (decode_->Options() & sxoAutoEncodeEntity)
    text.length = DecodeBasicEntitiesInPlace(s, text.length);
}

TXmlReader::TextRef TXmlReader::ReadTextRun() {
  char* start = p_;
  const char* lt = Find(p_, end_, '<');
  p_ = lt ? begin_ + (lt - begin_) : end_;
  TextRef text;
  text.start = start;
  text.length = FoldSpacesInPlace(start, static_cast<size_t>(p_ - start));
  DecodeInPlace(text);
  return text;
}

// ---- prolog ---------------------------------------------------------------

void TXmlReader::ReadProlog(TSimpleXMLElemsProlog& list) {
  for (;;) {
    Progress();
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    if (*p_ != '<') Fail(sxe::kPrologText);
    if (p_ + 1 == end_) {
      p_ = end_;
      return;
    }
    if (p_[1] != '!' && p_[1] != '?') return;  // the document element begins here
    std::string_view rest(p_, static_cast<size_t>(end_ - p_));
    if (rest.starts_with("<![CDATA[")) return;
    TEventsOff off(passed_);
    std::unique_ptr<TSimpleXMLElem, TNodeDeleter> node;
    if (rest.starts_with("<!--")) {
      auto n = Make<TSimpleXMLElemComment>(nullptr);
      ReadComment(*n);
      node = std::move(n);
    } else if (rest.starts_with("<?xml-stylesheet")) {
      auto n = Make<TSimpleXMLElemSheet>(nullptr);
      ReadSheet(*n);
      node = std::move(n);
    } else if (rest.starts_with("<?xml ")) {
      auto n = Make<TSimpleXMLElemHeader>(nullptr);
      ReadHeader(*n);
      node = std::move(n);
    } else if (rest.starts_with("<!DOCTYPE")) {
      auto n = Make<TSimpleXMLElemDocType>(nullptr);
      ReadDocType(*n);
      node = std::move(n);
    } else {
      // Another processing instruction or declaration: it never closes as
      // far as this reader knows, so the rest of the input belongs to it.
      p_ = end_;
      return;
    }
    list.Append(node.release());
  }
}

// ---- elements -------------------------------------------------------------

void TXmlReader::ReadElement(TSimpleXMLElemClassic& element) {
  std::vector<Frame> stack(1);
  stack[0].element = &element;
  if (ReadStartTag(stack[0]) != StartTag::kOpen) {
    Complete(stack[0], nullptr);
    return;
  }
  BeginContent(stack[0]);
  Run(stack);
}

std::string TXmlReader::ReadChildren(TSimpleXMLElems& list) {
  list.Clear();
  std::vector<Frame> stack(1);
  stack[0].list = &list;
  return Run(stack);
}

std::string TXmlReader::Run(std::vector<Frame>& stack) {
  for (;;) {
    std::string_view endText;
    if (NextInContent(stack.back(), endText) == Content::kChild) {
      TSimpleXMLElem* parent = ParentFor(stack.back());
      stack.emplace_back();
      Frame& child = stack.back();
      child.element = Make<TSimpleXMLElemClassic>(parent).release();
      child.owned = true;
      if (ReadStartTag(child) == StartTag::kOpen) {
        BeginContent(child);
        continue;
      }
      Complete(child, nullptr);
      TSimpleXMLElemClassic* done = child.element;
      child.owned = false;
      stack.pop_back();
      AddNode(stack.back(), done);
      continue;
    }
    Frame& top = stack.back();
    if (!top.element) return std::string(endText);
    FinishElement(top, endText);
    if (stack.size() == 1) return {};
    TSimpleXMLElemClassic* done = top.element;
    top.owned = false;
    stack.pop_back();
    AddNode(stack.back(), done);
  }
}

TXmlReader::StartTag TXmlReader::ReadStartTag(Frame& frame) {
  if (p_ == end_) return StartTag::kEnded;
  if (*p_ != '<') Fail(sxe::kTagStart, ByteText(p_));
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
    if (p_ == end_) return StartTag::kEnded;
    char c = *p_;
    if (IsWhite(c)) {
      if (!named) Fail(sxe::kNoName);
      ++p_;
      TSimpleXMLElem::Extras& extras = ExtrasOf(*frame.element);
      if (!extras.attributes) extras.attributes = std::make_unique<TSimpleXMLProps>(frame.element);
      ReadAttributes(*extras.attributes);
      continue;
    }
    ++p_;
    if (c == ':') {
      frame.prefix = std::move(collected);
      collected.Restart();
      continue;
    }
    frame.name = std::move(collected);
    if (c == '>') return StartTag::kOpen;
    // '/': the tag must close right here.
    if (p_ == end_) return StartTag::kEnded;
    if (*p_ != '>') Fail(sxe::kTagEnd, ByteText(p_));
    ++p_;
    return StartTag::kClosed;
  }
}

void TXmlReader::BeginContent(Frame& frame) {
  if (frame.element->ChildCount() > 0) frame.element->Children().Clear();
}

TSimpleXMLElem* TXmlReader::ParentFor(const Frame& frame) const {
  return frame.element ? frame.element : frame.list->Owner();
}

template <class T>
std::unique_ptr<T, TNodeDeleter> TXmlReader::Make(TSimpleXMLElem* parent) {
  if (!arena_) return std::unique_ptr<T, TNodeDeleter>(new T(parent));
  T* node = new (arena_->Allocate(sizeof(T))) T(parent);
  node->SetFlag(TSimpleXMLElem::kInArena, true);
  return std::unique_ptr<T, TNodeDeleter>(node);
}

TSimpleXMLElem::Extras& TXmlReader::ExtrasOf(TSimpleXMLElem& node) {
  if (!node.extras_ && arena_ && node.Flag(TSimpleXMLElem::kInArena)) {
    node.extras_ = new (arena_->Allocate(sizeof(TSimpleXMLElem::Extras))) TSimpleXMLElem::Extras(&node);
    node.SetFlag(TSimpleXMLElem::kExtrasInArena, true);
  }
  return node.GetExtras();
}

TSimpleXMLElems& TXmlReader::ListOf(Frame& frame) {
  if (!frame.list) frame.list = &ExtrasOf(*frame.element).children;
  return *frame.list;
}

TXmlReader::Content TXmlReader::NextInContent(Frame& frame, std::string_view& endText) {
  for (;;) {
    Progress();
    while (p_ < end_ && IsWhite(*p_)) ++p_;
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
      const char* gt = Find(q, end_, '>');
      const char* stop = gt ? gt : end_;
      endText = std::string_view(q, static_cast<size_t>(stop - q));
      p_ = gt ? begin_ + (gt + 1 - begin_) : end_;
      return Content::kEnd;
    }
    // Opening a tag: the collected text decides the kind of node.
    enum { kElement, kComment, kCData, kEnded } kind = kEnded;
    for (const char* s = q; s < end_; ++s) {
      if (kOpenStop[static_cast<unsigned char>(*s)]) {
        kind = kElement;
        break;
      }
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
    if (kind == kEnded) {
      p_ = end_;
      endText = {};
      return Content::kEnd;
    }
    if (kind == kElement) return Content::kChild;
    std::unique_ptr<TSimpleXMLElem, TNodeDeleter> node;
    if (kind == kComment) {
      auto n = Make<TSimpleXMLElemComment>(ParentFor(frame));
      ReadComment(*n);
      node = std::move(n);
    } else {
      auto n = Make<TSimpleXMLElemCData>(ParentFor(frame));
      ReadCData(*n);
      node = std::move(n);
    }
    AddNode(frame, node.release());
  }
}

void TXmlReader::MaterializePending(Frame& frame) {
  if (!frame.hasPending) return;
  frame.hasPending = false;
  auto text = Make<TSimpleXMLElemText>(ParentFor(frame));
  Store(text->value_, frame.pending, text.get());
  ListOf(frame).Append(text.release());
}

void TXmlReader::AddText(Frame& frame, TextRef&& text) {
  if (frame.element && frame.children == 0) {
    // Most elements hold just one text run, which becomes their value: no
    // node is made for it unless a second child follows.
    frame.pending = std::move(text);
    frame.hasPending = true;
    frame.children = 1;
    return;
  }
  auto node = Make<TSimpleXMLElemText>(ParentFor(frame));
  Store(node->value_, text, node.get());
  AddNode(frame, node.release());
}

void TXmlReader::AddNode(Frame& frame, TSimpleXMLElem* node) {
  std::unique_ptr<TSimpleXMLElem, TNodeDeleter> guard(node);
  MaterializePending(frame);
  ListOf(frame).Append(guard.release());
  ++frame.children;
}

void TXmlReader::FinishElement(Frame& frame, std::string_view endText) {
  std::string_view name = frame.name.View();
  if (endText != name) {
    // The end tag may also repeat the start tag's prefix.
    std::string_view prefix = frame.prefix.View();
    bool prefixed = !prefix.empty() && endText.size() == prefix.size() + 1 + name.size() &&
                    endText.starts_with(prefix) && endText[prefix.size()] == ':' &&
                    endText.ends_with(name);
    if (!prefixed) Fail(sxe::kEndTag, name, endText);
  }
  bool textOnly = frame.children == 1 && frame.hasPending;
  frame.hasPending = false;
  Complete(frame, textOnly ? &frame.pending : nullptr);
}

void TXmlReader::Complete(Frame& frame, TextRef* value) {
  TSimpleXMLElemClassic& e = *frame.element;
  std::string_view name = frame.name.View();
  if (!name.empty() && name != e.Name()) {
    e.NoteRename();
    Store(e.name_, frame.name, &e);
  }
  // The value was decoded when its text run was read; it is not decoded again.
  if (value)
    Store(e.value_, *value, &e);
  else
    e.value_.Assign({});
  if (!frame.prefix.View().empty())
    Store(ExtrasOf(e).prefix, frame.prefix, &e);
  else if (e.extras_)
    e.extras_->prefix.Assign({});
  if (passed_) {
    if (passed_->OnTagParsed) passed_->OnTagParsed(*passed_, e.Name());
    if (passed_->OnValueParsed) passed_->OnValueParsed(*passed_, e.Name(), e.Value());
  }
}

// ---- attributes -----------------------------------------------------------

void TXmlReader::ReadAttributes(TSimpleXMLProps& props) {
  props.Clear();
  for (;;) {
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    char c = *p_;
    if (c == '/' || c == '>' || c == '?') return;
    if (!IsNameByte(c)) Fail(sxe::kPropChar, ByteText(p_));
    const char* nameStart = p_;
    std::string_view prefix;
    for (;;) {
      while (p_ < end_ && IsNameByte(*p_)) ++p_;
      if (p_ == end_) return;
      if (*p_ != ':') break;
      prefix = std::string_view(nameStart, static_cast<size_t>(p_ - nameStart));
      nameStart = ++p_;
    }
    std::string_view name(nameStart, static_cast<size_t>(p_ - nameStart));
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    if (*p_ != '=') Fail(sxe::kPropChar, ByteText(p_));
    ++p_;
    while (p_ < end_ && IsWhite(*p_)) ++p_;
    if (p_ == end_) return;
    char quote = *p_;
    if (quote != '"' && quote != '\'') Fail(sxe::kPropQuote, ByteText(p_));
    const char* valueStart = ++p_;
    const char* close = Find(valueStart, end_, quote);
    if (!close) {  // unfinished: not added
      p_ = end_;
      return;
    }
    std::string value(valueStart, close);
    p_ = begin_ + (close + 1 - begin_);
    if (decode_) decode_->DecodeText(value);
    props.Add(name, value)->SetPrefix(prefix);
  }
}

// ---- other node kinds -----------------------------------------------------

void TXmlReader::ReadText(TSimpleXMLElemText& node) {
  TextRef text = ReadTextRun();
  Store(node.value_, text, &node);
  if (passed_ && passed_->OnValueParsed) passed_->OnValueParsed(*passed_, "", node.Value());
}

void TXmlReader::ReadComment(TSimpleXMLElemComment& node) {
  Expect("<!--", sxe::kCommentExpected, sxe::kCommentEnd);
  const char* start = p_;
  for (;;) {
    const char* dash = Find(p_, end_, '-');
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
      TextRef text;
      text.start = start;
      text.length = static_cast<size_t>(dash - start);
      Store(node.value_, text, &node);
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
  if (passed_ && passed_->OnValueParsed) passed_->OnValueParsed(*passed_, "", node.Value());
}

void TXmlReader::ReadCData(TSimpleXMLElemCData& node) {
  Expect("<![CDATA[", sxe::kCDataExpected, sxe::kCDataEnd);
  const char* start = p_;
  for (;;) {
    const char* bracket = Find(p_, end_, ']');
    if (!bracket || bracket + 1 == end_) {
      p_ = end_;
      Fail(sxe::kCDataEnd);
    }
    if (bracket[1] != ']') {
      p_ = begin_ + (bracket + 1 - begin_);
      continue;
    }
    if (bracket + 2 == end_) {
      p_ = end_;
      Fail(sxe::kCDataEnd);
    }
    if (bracket[2] == '>') {
      TextRef text;
      text.start = start;
      text.length = static_cast<size_t>(bracket - start);
      Store(node.value_, text, &node);
      p_ = begin_ + (bracket + 3 - begin_);
      break;
    }
    // "]]" and the byte after it are text (so "]]]>" does not end a section).
    p_ = begin_ + (bracket + 3 - begin_);
  }
  if (passed_ && passed_->OnValueParsed) passed_->OnValueParsed(*passed_, "", node.Value());
}

void TXmlReader::ReadHeader(TSimpleXMLElemHeader& node) {
  Expect("<?xml", sxe::kHeaderExpected, sxe::kCommentEnd);
  TSimpleXMLProps& attributes = node.Attributes();
  ReadAttributes(attributes);
  node.version_ = attributes.ValueOf("version", "");
  node.encoding_ = attributes.ValueOf("encoding", "");
  node.standalone_ = attributes.ValueOf("standalone", "") == "yes";
  attributes.Clear();
  Expect("?>", sxe::kHeaderExpected, sxe::kCommentEnd);
}

void TXmlReader::ReadDocType(TSimpleXMLElemDocType& node) {
  Expect("<!DOCTYPE", sxe::kHeaderExpected, sxe::kCommentEnd);
  const char* start = p_;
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
  std::string_view raw(start, static_cast<size_t>(p_ - start));
  ++p_;
  std::string_view trimmed = raw;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 32) trimmed.remove_prefix(1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 32) trimmed.remove_suffix(1);
  TextRef text;
  text.start = trimmed.data();
  text.length = trimmed.size();
  Store(node.value_, text, &node);
  if (passed_ && passed_->OnValueParsed) passed_->OnValueParsed(*passed_, "", raw);
}

void TXmlReader::ReadSheet(TSimpleXMLElemSheet& node) {
  Expect("<?xml-stylesheet", sxe::kSheetExpected, sxe::kSheetEnd);
  ReadAttributes(node.Attributes());
  Expect("?>", sxe::kSheetExpected, sxe::kSheetEnd);
}

TBytes ReadRest(TStream& stream) {
  return ReadRest(stream, std::max<int64_t>(stream.Size() - stream.Position(), 0));
}

TBytes ReadRest(TStream& stream, int64_t count) {
  // Texts keep 32-bit lengths; a larger input is no XML this reader handles.
  if (count > static_cast<int64_t>(UINT32_MAX)) throw EReadError("Stream read error: input too large");
  TBytes bytes;
  bytes.data = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(count) + 1);
  bytes.size = static_cast<size_t>(stream.Read(bytes.data.get(), count));
  return bytes;
}

}  // namespace qm::xml
