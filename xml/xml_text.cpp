// SPDX-License-Identifier: GPL-3.0-or-later
#include "xml/xml_text.h"

#include <cstring>

#include "xml/simple_xml_errors.h"

namespace qm::xml {

namespace {

// A reference in the text takes 1 + body.size() bytes, the '&' included: five for "&amp;".
struct NamedEntity {
  std::string_view body;  // what follows the '&', matched without regard to letter case
  char byte;
};
// Tried in this order.
constexpr NamedEntity kNamed[] = {
    {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'},
};

// Matches one of the five named entities right after the '&' at `text[at]`.
const NamedEntity* MatchNamed(const char* text, size_t length, size_t at) {
  // `at` must be less than `length`, or the unsigned subtraction would wrap. The size test keeps
  // the comparison inside the text when a reference is cut off at its end.
  for (const NamedEntity& e : kNamed) {
    if (length - at - 1 >= e.body.size() &&
        SameTextNoCase(std::string_view(text + at + 1, e.body.size()), e.body))
      return &e;
  }
  return nullptr;
}

// The -1 for any other byte is what makes ReadInteger refuse the number.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the whole of `s` as a 32-bit integer (decimal with an optional sign,
// or plain hexadecimal digits). False for an empty, malformed or too large number.
bool ReadInteger(std::string_view s, bool hex, int64_t& value) {
  bool negative = false;
  if (!hex && !s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    int d = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + d;
    // Testing after each digit keeps `v` far from overflowing 64 bits however many digits follow.
    // 2147483647 passes, and 2147483648 passes only with a minus sign.
    if (v > 0x7FFFFFFF + int64_t{negative}) return false;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperByte(a[i]) != UpperByte(b[i])) return false;
  return true;
}

// FNV-1a over upper-cased bytes. It folds case with UpperByte as SameTextNoCase does, so texts
// equal there get equal hashes; changing one without the other would break lookups relying on
// both.
uint32_t NoCaseHash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ UpperByte(c)) * 16777619u;
  return h;
}

// The write index `w` never passes the read index `r`, since each reference shrinks to one byte.
// Output is not scanned again, so "&amp;lt;" becomes "&lt;" and not '<'.
size_t DecodeEntitiesInPlace(char* text, size_t length) {
  size_t w = 0;
  for (size_t r = 0; r < length;) {
    char c = text[r];
    if (c != '&') {
      text[w++] = c;
      ++r;
      continue;
    }
    if (r + 1 < length && text[r + 1] == '#') {
      bool hex = r + 2 < length && (text[r + 2] == 'x' || text[r + 2] == 'X');
      size_t digits = r + (hex ? 3 : 2);
      const void* semi = digits < length ? std::memchr(text + digits, ';', length - digits) : nullptr;
      int64_t value = 0;
      if (semi) {
        size_t end = static_cast<const char*>(semi) - text;
        // Zero, negative and malformed numbers are not decoded and stay in the text as written.
        // "&#65;" and "&#x41;" both give 'A'.
        if (ReadInteger(std::string_view(text + digits, end - digits), hex, value) && value > 0) {
          text[w++] = static_cast<char>(value & 0xFF);
          r = end + 1;
          continue;
        }
      }
      // Not a reference: the '&' stays and the scan resumes at the '#'.
      text[w++] = '&';
      ++r;
      continue;
    }
    if (const NamedEntity* e = MatchNamed(text, length, r)) {
      text[w++] = e->byte;
      r += 1 + e->body.size();
      continue;
    }
    text[w++] = '&';
    ++r;
  }
  return w;
}

// Decodes the five named entities alone; a numeric reference such as "&#65;" passes through
// unchanged.
size_t DecodeBasicEntitiesInPlace(char* text, size_t length) {
  size_t w = 0;
  for (size_t r = 0; r < length;) {
    const NamedEntity* e = text[r] == '&' ? MatchNamed(text, length, r) : nullptr;
    if (e) {
      text[w++] = e->byte;
      r += 1 + e->body.size();
    } else {
      text[w++] = text[r++];
    }
  }
  return w;
}

size_t FoldSpacesInPlace(char* text, size_t length) {
  // Most texts hold no run of spaces at all: find the first one quickly.
  const char* end = text + length;
  // Looks for two adjacent spaces. After a single space the next byte is known not to be one, so
  // the search skips both. Tabs and line breaks are not folded.
  const char* s = text;
  for (;;) {
    s = static_cast<const char*>(std::memchr(s, ' ', static_cast<size_t>(end - s)));
    if (!s || s + 1 >= end) return length;
    if (s[1] == ' ') break;
    s += 2;
  }
  // For "a  b" the run starts at 1, so `w` is 2; the second space is dropped, 'b' moves to index 2
  // and the new length is 3.
  size_t w = static_cast<size_t>(s - text) + 1;  // keeps the first space of the run
  bool afterSpace = true;
  for (size_t r = w; r < length; ++r) {
    char c = text[r];
    if (c == ' ' && afterSpace) continue;
    afterSpace = c == ' ';
    text[w++] = c;
  }
  return w;
}

namespace {
std::string Encode(std::string_view text, bool full) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned for the test against 128 and for indexing kHex.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if (full && c >= 128) {
          // Each byte gets its own reference: the UTF-8 bytes C3 A9 become "&#xC3;&#xA9;", which
          // DecodeEntitiesInPlace turns back into the same two bytes.
          out += "&#x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
          out += ';';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}
}  // namespace

std::string EncodeEntities(std::string_view text) { return Encode(text, true); }
std::string EncodeBasicEntities(std::string_view text) { return Encode(text, false); }

// The copy is made before the old text is released, so `s` may be a view of this very string, and
// a failed allocation leaves the old text in place. An empty text is kept as a null pointer that
// owns nothing.
void TXmlStr::Assign(std::string_view s) {
  char* copy = nullptr;
  if (!s.empty()) {
    copy = new char[s.size()];
    std::memcpy(copy, s.data(), s.size());
  }
  Release();
  p_ = copy;
  n_ = static_cast<uint32_t>(s.size());
  owned_ = copy != nullptr;
}

}  // namespace qm::xml

namespace qm::sxe {

// The first "%s" takes `a` and each later one takes `b`. Inserted text is not searched for "%s",
// so document text quoted in a message cannot disturb it; any other '%' is copied as it stands.
std::string FormatXmlError(std::string_view format, std::string_view a, std::string_view b) {
  std::string out;
  int used = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += used++ == 0 ? a : b;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace qm::sxe
