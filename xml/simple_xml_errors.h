// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed texts of the reader's syntax errors. "%s" stands for the
// offending byte (as a one-byte text) or, where two appear, for the names
// given to FormatXmlError in order. Tests compare against these constants.

#include <string>
#include <string_view>

#include "platform/base/exception.h"

namespace qm {

// The reader's syntax error; carries its message text only.
class ESimpleXMLError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace qm

namespace qm::sxe {

inline constexpr char kPrologText[] = "Invalid Document: Unexpected text in file prolog";
inline constexpr char kTagStart[] = "Invalid XML Element: Expected beginning of tag but \"%s\" found";
inline constexpr char kNoName[] = "Invalid XML Element: malformed tag found (no valid name)";
inline constexpr char kTagEnd[] = "Invalid XML Element: Expected end of tag but \"%s\" found";
inline constexpr char kEndTag[] =
    "Invalid XML Element: Erroneous end of tag, expecting </%s> but </%s> found";
inline constexpr char kPropChar[] =
    "Invalid XML Element: Unexpected character in property declaration (\"%s\" found)";
inline constexpr char kPropQuote[] =
    "Invalid XML Element: Unexpected character in property declaration. Expecting \" or ' but \"%s\"  found";
inline constexpr char kCommentExpected[] = "Invalid Comment: expected \"%s\" but found \"%s\"";
inline constexpr char kCommentDashes[] = "Invalid Comment: \"--\" not allowed inside comments";
inline constexpr char kCommentEnd[] = "Invalid Comment: Unexpected end of data";
inline constexpr char kCDataExpected[] = "Invalid CDATA: expected \"%s\" but found \"%s\"";
inline constexpr char kCDataEnd[] = "Invalid CDATA: Unexpected end of data";
inline constexpr char kHeaderExpected[] = "Invalid Header: expected \"%s\" but found \"%s\"";
inline constexpr char kSheetExpected[] = "Invalid Stylesheet: expected \"%s\" but found \"%s\"";
inline constexpr char kSheetEnd[] = "Invalid Stylesheet: Unexpected end of data";
// The document's encoding cannot be read.
inline constexpr char kUnknownEncoding[] = "Invalid Header: encoding \"%s\" is not supported";
inline constexpr char kBadUtf16[] = "Invalid Document: malformed UTF-16 text";
// A byte sequence the declared encoding does not have.
inline constexpr char kBadEncodedText[] = "Invalid Document: text that is not valid %s";

// Replaces the first "%s" by `a` and the second by `b`.
std::string FormatXmlError(std::string_view format, std::string_view a, std::string_view b = {});

}  // namespace qm::sxe
