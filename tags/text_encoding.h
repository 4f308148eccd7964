#pragma once
// Text of tags as it arrives (a WAV's INFO chunk, a command line) and as the
// writers need it. Tags travel as UTF-8; text that is not valid UTF-8 is
// taken as windows-1252, the encoding such files were written in. The
// conversions go through the C library's iconv.

#include <optional>
#include <string>
#include <string_view>

namespace qm {

bool IsValidUtf8(std::string_view text);

// `text` itself when it is valid UTF-8, otherwise read as windows-1252
// (bytes that code page leaves undefined become U+FFFD).
std::string TextToUtf8(std::string_view text);

// The Latin-1 bytes of UTF-8 `text`; nothing when a character lies outside
// Latin-1.
std::optional<std::string> Utf8ToLatin1(std::string_view text);

// UTF-8 `text` as UTF-16 in the machine's byte order, led by a byte-order
// mark (c_str() gives the 0-ended form the ID3 functions take).
std::u16string Utf8ToUtf16WithMark(std::string_view text);

}  // namespace qm
