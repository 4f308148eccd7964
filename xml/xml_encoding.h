// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The document's character encoding, turned into UTF-8 before parsing, so
// every text of a loaded document is UTF-8 whatever the file's encoding.
//
// Which encoding a document has: a UTF-16 byte-order mark (FF FE or FE FF)
// says UTF-16; otherwise the encoding named in the XML declaration, and
// UTF-8 when there is none. UTF-8 (and its ASCII subset) is taken as it
// stands, byte for byte, a UTF-8 byte-order mark included; ISO-8859-1 and
// windows-1252 are converted by a table; any other encoding the C library's
// iconv knows is converted by iconv. A document that holds only ASCII
// needs no conversion, whatever it declares. An encoding iconv does not
// know is refused.

#include <cstddef>
#include <string>
#include <string_view>

#include "xml/xml_text.h"

namespace qm::xml {

enum class TEncodingKind { kUtf8, kLatin1, kWindows1252, kUtf16Le, kUtf16Be, kIconv };

struct TEncoding {
  TEncodingKind Kind = TEncodingKind::kUtf8;
  std::string Name;  // as declared, for kIconv

  bool IsUtf8() const { return Kind == TEncodingKind::kUtf8; }
};

// The encoding of a document starting with `head` (its first bytes; 1 KiB
// is plenty). Throws ESimpleXMLError for a declared encoding not supported.
TEncoding DetectEncoding(std::string_view head);

// Converts `bytes` from `encoding` to UTF-8 in place (a UTF-16 document
// loses its byte-order mark); nothing to do for UTF-8. Throws
// ESimpleXMLError for UTF-16 that is cut off or holds a lone surrogate, and
// for bytes the iconv encoding does not have.
void ConvertToUtf8(TBytes& bytes, const TEncoding& encoding);

// How many bytes of the original document gave the first `converted`
// bytes of its UTF-8 form (for leaving a stream where the parse stopped).
size_t OriginalLength(std::string_view original, const TEncoding& encoding, size_t converted);

}  // namespace qm::xml
