// SPDX-License-Identifier: GPL-3.0-or-later
#include "xml/xml_encoding.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text_encoding.h"
#include "xml/simple_xml_errors.h"

namespace qm::xml {

namespace {

char32_t CodeOf(unsigned char byte, TEncodingKind encoding) {
  return encoding == TEncodingKind::kWindows1252 ? FromWindows1252(byte) : byte;
}

bool IsUtf16(TEncodingKind e) { return e == TEncodingKind::kUtf16Le || e == TEncodingKind::kUtf16Be; }

// True when a byte of `text` is 128 or more. A manifest declared in an
// 8-bit encoding is most often plain ASCII, so this runs over every such
// document: 64 bytes a step, by their high bits (SSE2 where there is one).
bool HasHighByte(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
#if defined(__SSE2__)
  for (; end - p >= 64; p += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) return true;
  }
#endif
  for (; end - p >= 32; p += 32) {
    uint64_t w[4];
    std::memcpy(w, p, 32);
    if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) return true;
  }
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  return false;
}

// Walks UTF-16 text after its byte-order mark, one code point at a time:
// `step(code, unitsBytes)`; stops early when `step` answers false.
template <class Step>
void WalkUtf16(std::string_view text, bool bigEndian, Step step) {
  auto unit = [&](size_t at) {
    auto b0 = static_cast<unsigned char>(text[at]), b1 = static_cast<unsigned char>(text[at + 1]);
    return static_cast<uint32_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
  };
  if (text.size() % 2 != 0) throw ESimpleXMLError(sxe::kBadUtf16);
  for (size_t at = 2; at < text.size();) {
    uint32_t code = unit(at);
    size_t used = 2;
    if (code >= 0xD800 && code < 0xDC00) {
      uint32_t low = at + 4 <= text.size() ? unit(at + 2) : 0;
      if (low < 0xDC00 || low >= 0xE000) throw ESimpleXMLError(sxe::kBadUtf16);
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      used = 4;
    } else if (code >= 0xDC00 && code < 0xE000) {
      throw ESimpleXMLError(sxe::kBadUtf16);
    }
    if (!step(code, used)) return;
    at += used;
  }
}

// `in` converted by iconv. Throws for bytes the encoding does not have.
std::string IconvToUtf8(std::string_view in, const std::string& name) {
  std::optional<std::string> out;
  try {
    out = TIconv("UTF-8", name.c_str()).Convert(in);
  } catch (const ETextError&) {
    throw ESimpleXMLError(sxe::FormatXmlError(sxe::kUnknownEncoding, name));
  }
  if (!out) throw ESimpleXMLError(sxe::FormatXmlError(sxe::kBadEncodedText, name));
  return std::move(*out);
}

// Whether the C library converts `name` to UTF-8.
bool IconvKnows(const std::string& name) {
  try {
    TIconv("UTF-8", name.c_str());
    return true;
  } catch (const ETextError&) {
    return false;
  }
}

// How many bytes of `original` give the first `converted` bytes of its
// UTF-8 form: fed a byte at a time, more while a sequence is incomplete.
size_t IconvOriginalLength(std::string_view original, const std::string& name, size_t converted) {
  if (!IconvKnows(name)) return original.size();
  TIconv cd("UTF-8", name.c_str());
  size_t in = 0, out = 0, feed = 1;
  char buffer[64];
  while (in < original.size() && out < converted) {
    const char* from = original.data() + in;
    size_t fromLeft = std::min(feed, original.size() - in);
    size_t offered = fromLeft;
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    size_t r = cd.Step(&from, &fromLeft, &to, &toLeft);
    size_t took = offered - fromLeft;
    if (took == 0 && r == static_cast<size_t>(-1) && errno == EINVAL && in + feed < original.size()) {
      ++feed;
      continue;
    }
    if (took == 0) break;
    in += took;
    out += sizeof buffer - toLeft;
    feed = 1;
  }
  return in;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The value of the encoding pseudo-attribute of an XML declaration at the
// start of `head` (after whitespace), or '' when there is none.
std::string DeclaredEncoding(std::string_view head) {
  size_t at = 0;
  while (at < head.size() && IsWhite(static_cast<unsigned char>(head[at]))) ++at;
  head.remove_prefix(at);
  if (!head.starts_with("<?xml") || head.size() < 6 || !IsWhite(static_cast<unsigned char>(head[5]))) return {};
  head = head.substr(0, head.find("?>"));
  for (size_t pos = head.find("encoding"); pos != std::string_view::npos; pos = head.find("encoding", pos + 1)) {
    if (!IsWhite(static_cast<unsigned char>(head[pos - 1]))) continue;
    size_t p = pos + 8;
    while (p < head.size() && IsWhite(static_cast<unsigned char>(head[p]))) ++p;
    if (p >= head.size() || head[p] != '=') continue;
    ++p;
    while (p < head.size() && IsWhite(static_cast<unsigned char>(head[p]))) ++p;
    if (p >= head.size() || (head[p] != '"' && head[p] != '\'')) continue;
    size_t close = head.find(head[p], p + 1);
    if (close == std::string_view::npos) return {};
    return std::string(head.substr(p + 1, close - p - 1));
  }
  return {};
}

}  // namespace

TEncoding DetectEncoding(std::string_view head) {
  if (head.starts_with("\xFF\xFE")) return {TEncodingKind::kUtf16Le, {}};
  if (head.starts_with("\xFE\xFF")) return {TEncodingKind::kUtf16Be, {}};
  std::string declared = DeclaredEncoding(head);
  std::string name = Lower(declared);
  if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
    return {TEncodingKind::kUtf8, {}};
  if (name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1" ||
      name == "latin-1" || name == "l1")
    return {TEncodingKind::kLatin1, {}};
  if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252") return {TEncodingKind::kWindows1252, {}};
  if (!IconvKnows(declared)) throw ESimpleXMLError(sxe::FormatXmlError(sxe::kUnknownEncoding, declared));
  return {TEncodingKind::kIconv, declared};
}

void ConvertToUtf8(TBytes& bytes, const TEncoding& encoding) {
  const TEncodingKind kind = encoding.Kind;
  if (kind == TEncodingKind::kUtf8) return;
  std::string_view in(bytes.data.get(), bytes.size);
  // The declaration was read as ASCII, so the encoding agrees with ASCII
  // there: a document of ASCII alone reads the same in it.
  if (!IsUtf16(kind) && !HasHighByte(in)) return;
  size_t size = 0;
  std::string converted;
  if (kind == TEncodingKind::kIconv) {
    converted = IconvToUtf8(in, encoding.Name);
    size = converted.size();
  } else if (IsUtf16(kind)) {
    WalkUtf16(in, kind == TEncodingKind::kUtf16Be, [&](uint32_t code, size_t) {
      size += Utf8Length(code);
      return true;
    });
  } else {
    for (char c : in) size += Utf8Length(CodeOf(static_cast<unsigned char>(c), kind));
  }
  // One byte beyond the text, as TBytes promises.
  auto out = std::make_unique_for_overwrite<char[]>(size + 1);
  char* o = out.get();
  if (kind == TEncodingKind::kIconv) {
    std::memcpy(o, converted.data(), size);
  } else if (IsUtf16(kind)) {
    WalkUtf16(in, kind == TEncodingKind::kUtf16Be, [&](uint32_t code, size_t) {
      o = PutUtf8(o, code);
      return true;
    });
  } else {
    for (char c : in) o = PutUtf8(o, CodeOf(static_cast<unsigned char>(c), kind));
  }
  bytes.data = std::move(out);
  bytes.size = size;
}

size_t OriginalLength(std::string_view original, const TEncoding& encoding, size_t converted) {
  const TEncodingKind kind = encoding.Kind;
  if (kind == TEncodingKind::kUtf8) return converted;
  size_t out = 0, in = 0;
  if (IsUtf16(kind)) {
    in = 2;  // the byte-order mark
    WalkUtf16(original, kind == TEncodingKind::kUtf16Be, [&](uint32_t code, size_t used) {
      if (out >= converted) return false;
      out += Utf8Length(code);
      in += used;
      return true;
    });
    return in;
  }
  if (kind == TEncodingKind::kIconv) {
    if (!HasHighByte(original)) return converted;  // it was taken as it stands
    return IconvOriginalLength(original, encoding.Name, converted);
  }
  for (; in < original.size() && out < converted; ++in)
    out += Utf8Length(CodeOf(static_cast<unsigned char>(original[in]), kind));
  return in;
}

}  // namespace qm::xml
