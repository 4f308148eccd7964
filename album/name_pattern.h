// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output names of the user's own: a pattern with the letters of the usual
// encoders' naming (%a artist, %A album artist else artist, %l album, %n
// track number on two digits, %D disc number, %t title, %d date, %g genre,
// %% a percent sign) filled from an output's tags. A "/" of the pattern
// makes folders; one inside a value never does.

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
// go, whatever the values: a value's "/" and control characters become
// "_", and a folder part that comes out empty, ".." or a value's "." becomes
// "_", so no name starts at the root or climbs out of its folder. Returns
// empty when the file name comes out empty (nothing after the last "/").
std::string ExpandNamePattern(const TNamePattern& pattern, const TAudioTags& tags);

// Where an unknown letter of `pattern` is ("%x"), for a usage error; empty
// when every letter is known.
std::string UnknownPatternLetter(const std::string& pattern);

// A pattern that starts at the root names no output under its folder: a usage error.
inline bool PatternIsAbsolute(const std::string& pattern) { return !pattern.empty() && pattern[0] == '/'; }


}  // namespace qm
