// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output names of the user's own: a pattern with the letters of the usual
// encoders' naming (%a artist, %l album, %n track number on two digits,
// %t title, %d date, %g genre, %% a percent sign) filled from an output's
// tags. A "/" of the pattern makes folders; one inside a value never does.

#include <string>
#include <vector>

#include "pipeline/audio_tags.h"

namespace qm {

struct TNamePattern {
  std::string Pattern;
  // The program's extension, added unless the pattern ends in one of
  // `Keeps` (any case), e.g. ".OGG" with {".ogg", ".oga"}.
  std::string Extension;
  std::vector<std::string> Keeps;
};

// The name `pattern` gives an output with `tags`, relative to where outputs
// go (an absolute pattern stays absolute). A value's "/" and control
// characters become "_", and a value that is only "." or ".." becomes "_",
// so a tag can never lead a name out of its folder. Returns empty when the
// name comes out empty (no file name after the last "/").
std::string ExpandNamePattern(const TNamePattern& pattern, const TAudioTags& tags);

// Where an unknown letter of `pattern` is ("%x"), for a usage error; empty
// when every letter is known.
std::string UnknownPatternLetter(const std::string& pattern);

}  // namespace qm
