// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/text_encoding.h"

#include <array>
#include <cerrno>
#include <cstdint>

namespace qm {

namespace {

// windows-1252 bytes 0x80..0x9F; the five it leaves undefined keep their
// ISO-8859-1 meaning (the C1 control of the same number).
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// The lead byte gives the sequence length and the top bits of the code point, and each following
// byte adds six more. Latin-1 text usually fails here: in "caf\xE9" the last byte announces three
// bytes where one is left.
bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) length = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, cp = c & 0x07;
    else return false;
    // Checked before the following bytes are touched, so the loop below never reads past the end.
    if (i + length > n) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by sequence length. C0 80 decodes to 0, below the 0x80 that two bytes
    // must reach, and ED A0 80 decodes to the surrogate D800; both are refused.
    if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// U+20AC takes the three-byte branch and gives E2 82 AC. The caller provides room for four bytes,
// and no terminating zero is written.
char* PutUtf8(char* out, char32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

char32_t FromWindows1252(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

// An undefined byte is recognised by a table entry equal to its own number: 0x81 maps to 0x0081,
// whereas 0x80 maps to 0x20AC.
bool Windows1252Defines(unsigned char byte) {
  return !(byte >= 0x80 && byte < 0xA0 && kWindows1252High[byte - 0x80] == byte);
}

// The choice is made for the text as a whole: a single bad sequence makes every byte count as
// windows-1252, including any that would form valid UTF-8.
std::string TextToUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  char buffer[4];
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (Windows1252Defines(byte)) out.append(buffer, PutUtf8(buffer, FromWindows1252(byte)));
    else out += kReplacement;
  }
  return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  if (!IsValidUtf8(text)) return std::nullopt;
  return TIconv("ISO-8859-1", "UTF-8").Convert(text, true);
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  return TIconv("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE").Convert(bytes);
}

// iconv_open takes the target first. When it fails the constructor throws, so the destructor never
// sees the invalid descriptor.
TIconv::TIconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
  if (cd_ == reinterpret_cast<iconv_t>(-1))
    throw ETextError(std::string("conversion de texte indisponible : ") + from + " -> " + to);
}

TIconv::~TIconv() { ::iconv_close(cd_); }

size_t TIconv::Step(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return ::iconv(cd_, const_cast<char**>(in), inLeft, out, outLeft);
}

// Converts in two phases, first the input and then a flush that writes any closing shift sequence.
// Both go through the same loop because either can run out of room.
std::optional<std::string> TIconv::Convert(std::string_view in, bool exact) {
  std::string out(in.size() + 16, '\0');
  const char* from = in.data();
  size_t fromLeft = in.size();
  size_t used = 0;
  for (bool flushing = false;;) {
    // Recomputed on each pass, since growing the string may move its storage.
    char* to = out.data() + used;
    size_t toLeft = out.size() - used;
    const size_t r = flushing ? Step(nullptr, nullptr, &to, &toLeft) : Step(&from, &fromLeft, &to, &toLeft);
    used = out.size() - toLeft;
    if (r == static_cast<size_t>(-1)) {
      // Only a full output can be cured. iconv has already advanced past what it converted, so
      // after doubling the buffer the next pass carries on from there.
      if (errno != E2BIG) return std::nullopt;
      out.resize(out.size() * 2);
      continue;
    }
    // A positive count is of characters replaced on the way.
    if (exact && r > 0) return std::nullopt;
    if (flushing) break;
    flushing = true;
  }
  out.resize(used);
  return out;
}

}  // namespace qm
