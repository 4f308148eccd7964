// SPDX-License-Identifier: GPL-3.0-or-later
#include "cue/cue_text.h"
#include "text/text_encoding.h"

namespace qm::cue {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

}  // namespace

std::string SheetTextAsUtf8(const std::string& bytes) {
  // A marked sheet bypasses TextToUtf8 and keeps its remaining bytes as they are; input under
  // three bytes never matches.
  if (bytes.compare(0, 3, kBom) == 0) return bytes.substr(3);
  return TextToUtf8(bytes);
}

}  // namespace qm::cue
