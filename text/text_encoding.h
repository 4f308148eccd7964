// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one text module of the tag, cue sheet and XML readers. Text travels
// inside the programs as UTF-8; what arrives in another encoding (a WAV's
// INFO chunk or a sheet written by an old Windows program, a UTF-16 sheet,
// a manifest that declares its encoding) is converted here, by tables for
// windows-1252 and by the C library's iconv for the rest. It is its own
// small library (qm_text), free of any tag or codec library, so that the
// XML reader can take it too.

#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/exception.h"

namespace qm {

// A conversion the C library does not offer.
class ETextError : public Exception {
 public:
  using Exception::Exception;
};

// True when `text` is well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view text);

// UTF-8 of one code point (at most 4 bytes, written at `out`); returns the
// end of what was written.
char* PutUtf8(char* out, char32_t code);
constexpr size_t Utf8Length(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4; }

// The character of a windows-1252 byte. The five bytes that code page
// leaves undefined (81, 8D, 8F, 90, 9D) give the C1 control of the same
// number, as ISO-8859-1 reads them; Windows1252Defines tells them apart.
char32_t FromWindows1252(unsigned char byte);
bool Windows1252Defines(unsigned char byte);

// `text` itself when it is valid UTF-8, otherwise read as windows-1252
// (the undefined bytes become U+FFFD, so the rest of the text is kept).
std::string TextToUtf8(std::string_view text);

// The Latin-1 bytes of UTF-8 `text`; nothing when a character lies outside
// Latin-1 or `text` is not UTF-8.
std::optional<std::string> Utf8ToLatin1(std::string_view text);

// UTF-16 bytes (no byte-order mark) as UTF-8; nothing for an odd length, a
// lone surrogate or a pair cut short.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// One conversion descriptor of the C library, closed with the object. It
// keeps a stateful encoding's shift state from call to call.
class TIconv {
 public:
  // Raises ETextError when the C library cannot convert `from` to `to`.
  TIconv(const char* to, const char* from);
  ~TIconv();
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // iconv itself: converts from `*in` into `*out`, advancing all four;
  // (size_t)-1 with errno set on an invalid or cut-off sequence or a full
  // output. A null `in` ends a stateful encoding's shift state.
  size_t Step(const char** in, size_t* inLeft, char** out, size_t* outLeft);

  // The whole of `in`, shift state ended; nothing when a sequence is
  // invalid or cut off, or (with `exact`) when a character had no
  // equivalent and the library put something else in its place.
  std::optional<std::string> Convert(std::string_view in, bool exact = false);

 private:
  iconv_t cd_;
};

}  // namespace qm
