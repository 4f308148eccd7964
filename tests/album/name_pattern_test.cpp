// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/name_pattern.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// A field left out of the list stays unset, which is how the cases below stand for a missing
// title, artist or number.
TAudioTags Tags(std::initializer_list<std::pair<const char*, const char*>> fields) {
  TAudioTags t;
  for (auto [n, v] : fields) t.Set(n, v);
  return t;
}

TEST(NamePattern, LettersFillFromTagsAndValuesNeverMakeFolders) {
  // The shared settings: each case copies them and changes only Pattern. The extension is added
  // unless the expanded name already ends in one of the listed ones, compared without regard to
  // case.
  const TNamePattern ogg{"", ".OGG", {".ogg", ".oga"}};
  // The slash in AC/DC and the tab in the album each become an underscore, while the album's
  // trailing dots stay. 3/12 gives the number before its slash, padded to 03; a disc number of 2/3
  // gives a plain 2.
  const TAudioTags album = Tags({{"ARTIST", "AC/DC"}, {"ALBUM", "Live\tat..."}, {"TITLE", "Hells Bells"},
                                  {"TRACKNUMBER", "3/12"}, {"DATE", "1980"}, {"GENRE", "Rock"}});
  // An empty `expected` means the pattern led to no file name at all; the extension is then not
  // added either, so no file called just .OGG can come out.
  struct Case {
    const char* pattern;
    TAudioTags tags;
    const char* expected;
    const char* why;
  } cases[] = {
      {"%a/%l/%n %t", album, "AC_DC/Live_at.../03 Hells Bells.OGG", "a value's / and tab are no folders"},
      {"%d - %g 100%%", album, "1980 - Rock 100%.OGG", "%% is a percent sign"},
      {"%n", Tags({{"TRACKNUMBER", "12"}}), "12.OGG", "two digits already"},
      {"x/%t.Oga", album, "x/Hells Bells.Oga", "an extension of the program's is kept, any case"},
      {"%t.mp3", album, "Hells Bells.mp3.OGG", "another program's extension is not"},
      {"%a/%t", Tags({{"ARTIST", ".."}, {"TITLE", "t"}}), "_/t.OGG", "a tag of .. cannot climb"},
      {"%a/", album, "", "no file name after the last folder"},
      {"%t", Tags({}), "", "a missing title leaves nothing"},
      {"%n %t", Tags({{"TRACKNUMBER", "0"}}), "00.OGG", "an untitled hidden track: no space before the extension"},
      {"%n - %t", Tags({{"TRACKNUMBER", "4"}}), "04.OGG", "nor the joiner of the missing title"},
      {"%a/%t", Tags({{"TITLE", "t"}}), "_/t.OGG", "an empty first folder would start at the root"},
      {"%a/%l/%n %t", Tags({{"TITLE", "t"}}), "_/_/ t.OGG", "so would any empty folder, and an empty number"},
      {"/%t", Tags({{"TITLE", "t"}}), "_/t.OGG", "a pattern given as a value never starts at the root either"},
      {"../%t", Tags({{"TITLE", "t"}}), "_/t.OGG", "nor does a folder of the pattern's own climb"},
      {"x//%t", Tags({{"TITLE", "t"}}), "x/_/t.OGG", "an empty folder of the pattern's own"},
      {"%A/%D-%n", Tags({{"ARTIST", "Guest"}, {"ALBUMARTIST", "Band"}, {"DISCNUMBER", "2/3"}, {"TRACKNUMBER", "4"}}),
       "Band/2-04.OGG", "the album's artist before the track's, the disc number"},
      {"%A", Tags({{"ARTIST", "Solo"}}), "Solo.OGG", "the artist when the album has none"},
  };
  for (const Case& c : cases) {
    TNamePattern p = ogg;
    p.Pattern = c.pattern;
    EXPECT_EQ(ExpandNamePattern(p, c.tags), c.expected) << c.pattern << ": " << c.why;
  }
}

TEST(NamePattern, UnknownLettersAreNamed) {
  // An empty result means that no letter is unknown.
  EXPECT_EQ(UnknownPatternLetter("%a/%n %t"), "");
  EXPECT_EQ(UnknownPatternLetter("%A/%D %t"), "");
  EXPECT_EQ(UnknownPatternLetter("%a %x"), "%x");
  // The percent sign ends the pattern with no letter after it, so it is returned alone. The
  // doubled sign below is an escape and passes.
  EXPECT_EQ(UnknownPatternLetter("50%"), "%");
  EXPECT_EQ(UnknownPatternLetter("100%%"), "");
}

}  // namespace
}  // namespace qm
