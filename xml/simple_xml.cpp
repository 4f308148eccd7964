// SPDX-License-Identifier: GPL-3.0-or-later
// The document: loading, options, and entity coding.
#include "xml/simple_xml.h"

#include <algorithm>
#include <cstring>

#include "xml/tree_builder.h"
#include "xml/xml_encoding.h"
#include "xml/xml_reader.h"

namespace qm {

static_assert(TSimpleXML::kBlockSize == xml::kProgressBlock);

namespace {

// The document element: the one node whose Document is set.
class TDocumentElement final : public TSimpleXMLElemClassic {
 public:
  explicit TDocumentElement(TSimpleXML* document) : TSimpleXMLElemClassic(nullptr), document_(document) {}
  TSimpleXML* Document() const override { return document_; }

 private:
  TSimpleXML* document_;
};

}  // namespace

TSimpleXML::TSimpleXML(TComponent* owner)
    : TComponent(owner), documentElement_(std::make_unique<TDocumentElement>(this)) {}

TSimpleXML::~TSimpleXML() {
  // The tree goes before the buffer its texts point into and the arena its
  // nodes live in.
  documentElement_.reset();
  prologItems_.Clear();
}

void TSimpleXML::SetFileName(const std::string& fileName) {
  fileName_ = fileName;
  LoadFile(fileName);
}

void TSimpleXML::SetIndentString(std::string_view indent) {
  if (indent.find_first_not_of(" \t") == std::string_view::npos) indentString_ = indent;
}

void TSimpleXML::LoadFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  if (OnDecodeStream) {
    TMemoryStream memory;
    memory.CopyFrom(file, 0);
    memory.SetPosition(0);
    LoadStream(memory);
    return;
  }
  // Read straight into the load buffer: no second copy of a large file.
  Parse(xml::ReadRest(file), nullptr, 0);
}

void TSimpleXML::LoadStream(TStream& stream) {
  documentElement_->ClearContent();
  prologItems_.Clear();
  TStream* source = &stream;
  std::unique_ptr<TMemoryStream> decoded;
  if (OnDecodeStream) {
    decoded = std::make_unique<TMemoryStream>();
    OnDecodeStream(*this, stream, *decoded);
    decoded->SetPosition(0);
    source = decoded.get();
  }
  int64_t base = source->Position();
  Parse(xml::ReadRest(*source), source, base);
}

void TSimpleXML::Parse(xml::TBytes&& bytes, TStream* source, int64_t base) {
  documentElement_->ClearContent();
  prologItems_.Clear();
  // Texts are UTF-8 inside, whatever the file's encoding. The original
  // bytes are kept only to say where in the stream the parse stopped.
  std::string_view head(bytes.data.get(), std::min<size_t>(bytes.size, 1024));
  xml::TEncoding encoding = xml::DetectEncoding(head);
  xml::TBytes original;
  if (!encoding.IsUtf8()) {
    if (source) {
      original.data = std::make_unique_for_overwrite<char[]>(bytes.size + 1);
      std::memcpy(original.data.get(), bytes.data.get(), bytes.size);
      original.size = bytes.size;
    }
    xml::ConvertToUtf8(bytes, encoding);
  }
  auto sourceOffset = [&](size_t consumed) {
    if (encoding.IsUtf8() || !source) return consumed;
    return xml::OriginalLength(std::string_view(original.data.get(), original.size), encoding, consumed);
  };
  // The old tree, which pointed into these, is gone.
  buffer_ = std::move(bytes.data);
  if (!arena_) arena_ = std::make_unique<xml::TXmlArena>();
  arena_->Reset();
  int64_t total = source ? source->Size() : base + static_cast<int64_t>(bytes.size);
  TSimpleXML* passed = OnLoadProgress || OnTagParsed || OnValueParsed ? this : nullptr;
  char* begin = buffer_.get();
  xml::TTreeBuilder builder(arena_.get(), passed, this);
  xml::TNodeReader reader(begin, begin + bytes.size, base, total, builder, true);
  reader.SetOwnedRoot(documentElement_.get());
  if (OnLoadProgress) OnLoadProgress(*this, base, total);
  try {
    reader.ReadProlog(prologItems_);
    reader.SetDecoding(true);
    reader.ReadElement(*documentElement_);
  } catch (...) {
    if (source) source->SetPosition(base + static_cast<int64_t>(sourceOffset(reader.Consumed())));
    throw;
  }
  int64_t position = base + static_cast<int64_t>(sourceOffset(reader.Consumed()));
  if (source) source->SetPosition(position);
  if (OnLoadProgress) OnLoadProgress(*this, position, total);
}

void TSimpleXML::DecodeText(std::string& text) {
  if (OnDecodeValue) {
    OnDecodeValue(*this, text);
  } else if (options_ & sxoAutoEncodeValue) {
    text.resize(xml::DecodeEntitiesInPlace(text.data(), text.size()));
  } else if (options_ & sxoAutoEncodeEntity) {
    text.resize(xml::DecodeBasicEntitiesInPlace(text.data(), text.size()));
  }
}

void TSimpleXML::EncodeText(std::string& text) {
  if (OnEncodeValue) {
    OnEncodeValue(*this, text);
  } else if (options_ & sxoAutoEncodeValue) {
    text = xml::EncodeEntities(text);
  } else if (options_ & sxoAutoEncodeEntity) {
    text = xml::EncodeBasicEntities(text);
  }
}

}  // namespace qm
