#include "tags/text_encoding.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qm {

namespace {

// One conversion descriptor for one call; iconv keeps state in it.
class TConverter {
 public:
  TConverter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~TConverter() { ::iconv_close(cd_); }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  // The whole of `in` converted; nothing when a character has no
  // equivalent or the input is malformed.
  std::optional<std::string> Convert(std::string_view in) {
    std::string out;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    std::array<char, 1024> chunk;
    while (left > 0) {
      char* dst = chunk.data();
      size_t room = chunk.size();
      const size_t r = ::iconv(cd_, &src, &left, &dst, &room);
      out.append(chunk.data(), chunk.size() - room);
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
      // Reversible conversions only: a character replaced on the way
      // counts as one that has no equivalent.
      if (r != static_cast<size_t>(-1) && r > 0) return std::nullopt;
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::string TextToUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  // The five bytes windows-1252 leaves undefined stop iconv; they become
  // U+FFFD one by one, so the rest of the text is never lost.
  std::string out;
  TConverter cp1252("UTF-8", "WINDOWS-1252");
  for (char c : text) {
    if (auto converted = cp1252.Convert(std::string_view(&c, 1))) out += *converted;
    else out += "\xEF\xBF\xBD";
  }
  return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
  if (!IsValidUtf8(text)) return std::nullopt;
  return TConverter("ISO-8859-1", "UTF-8").Convert(text);
}

std::u16string Utf8ToUtf16WithMark(std::string_view text) {
  static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
  const char* to = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  const std::string bytes = TConverter(to, "UTF-8").Convert(TextToUtf8(text)).value_or(std::string());
  std::u16string out(1, u'\uFEFF');
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit;
    std::memcpy(&unit, bytes.data() + i, 2);
    out += unit;
  }
  return out;
}

}  // namespace qm
