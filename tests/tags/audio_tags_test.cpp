// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "pipeline/audio_tags.h"

namespace qm {
namespace {

TEST(AudioTags, NamesAreNormalisedOnceWhateverTheWriterCalledThem) {
  struct Case {
    const char* name;
    const char* normal;  // "" refused
  } cases[] = {
      {"title", "TITLE"},
      {"Year", "DATE"},                // another program's name for the date
      {"totaltracks", "TRACKTOTAL"},
      {"TOTALDISCS", "DISCTOTAL"},     // a sheet's REM TOTALDISCS
      {"album artist", "ALBUMARTIST"},
      {"catalog", "BARCODE"},
      {"ReplayGain_Track_Gain", "REPLAYGAIN_TRACK_GAIN"},
      {"", ""},                        // no name at all
      {"A=B", ""},                     // "=" ends a Vorbis comment's name
      {"TAB\tNAME", ""},               // control characters are not allowed
      {"CAF\xC3\x89", ""},             // nor anything past ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalTagName(c.name), c.normal);
    TAudioTags tags;
    tags.Add(c.name, "x");
    EXPECT_EQ(tags.Empty(), *c.normal == '\0');
    if (*c.normal) {
      EXPECT_EQ(tags.Fields().front().Name, c.normal);
    }
  }
}

TEST(AudioTags, NumberWithTotalIsSplitOnce) {
  TAudioTags tags;
  tags.Set("tracknumber", "3/12");
  tags.Add("DISCNUMBER", "1/2");
  EXPECT_EQ(tags.Fields(), (std::vector<TAudioTag>{
                               {"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"}, {"DISCNUMBER", "1"}, {"DISCTOTAL", "2"}}));
  // Adding keeps a total that is there; setting replaces it.
  TAudioTags kept;
  kept.Add("TRACKTOTAL", "10");
  kept.Add("TRACKNUMBER", "4/11");
  EXPECT_EQ(kept.Get("TRACKTOTAL"), "10");
  kept.Set("TRACK", "5/9");
  EXPECT_EQ(kept.Get("TRACKNUMBER"), "5");
  EXPECT_EQ(kept.Get("TRACKTOTAL"), "9");
  // A title may hold a slash.
  kept.Set("TITLE", "AC/DC");
  EXPECT_EQ(kept.Get("TITLE"), "AC/DC");
}

TEST(AudioTags, SourceEncoderFieldsStayBehind) {
  TAudioTags tags;
  for (const char* name : {"ENCODER", "encoding", "EncodedBy", "ENCODED-BY", "ENCODERSETTINGS"})
    tags.AddFromSource(name, "some program");
  tags.AddFromSource("TITLE", "kept");
  EXPECT_EQ(tags.Fields(), (std::vector<TAudioTag>{{"TITLE", "kept"}}));
  // The command line may still name one.
  tags.Add("ENCODER", "mine");
  EXPECT_EQ(tags.Get("encoder"), "mine");
}

TEST(AudioTags, FillFromKeepsWhatIsSetAndTakesPicturesOnlyWhenThereAreNone) {
  TAudioPicture front{3, "image/png", "front", 1, 1, 24, 0, "png"};
  TAudioPicture back{4, "image/jpeg", "back", 0, 0, 0, 0, "jpg"};
  TAudioTags mine, source;
  mine.Set("ARTIST", "Me");
  source.Add("ARTIST", "Them");
  source.Add("COMMENT", "one");
  source.Add("COMMENT", "two");
  source.AddPicture(back);
  mine.FillFrom(source);
  EXPECT_EQ(mine.Fields(), (std::vector<TAudioTag>{{"ARTIST", "Me"}, {"COMMENT", "one"}, {"COMMENT", "two"}}));
  EXPECT_EQ(mine.Pictures(), std::vector<TAudioPicture>{back});

  TAudioTags chosen;
  chosen.AddPicture(front);
  chosen.FillFrom(source);
  EXPECT_EQ(chosen.Pictures(), std::vector<TAudioPicture>{front});
  EXPECT_FALSE(chosen.Empty());
}

TEST(AudioTags, Id3v1GenreByteFollowsTheGenreList) {
  struct Case {
    const char* genre;
    int byte;
  } cases[] = {
      {"Jazz", 8},      {"jazz", 8},  {"Hip-Hop", 7}, {"SynthPop", 147}, {"(17)", 17}, {"17", 17},
      {"", 255},        // no genre: the byte for none
      {"Chiptune", 12},  // a genre the list lacks is "Other"
      {"200", 12},       // past the list
  };
  for (const Case& c : cases) EXPECT_EQ(Id3v1GenreByte(c.genre), c.byte) << c.genre;
}

TEST(AudioTags, MappingTableNamesEveryFormatsField) {
  EXPECT_EQ(TagNameOfInfoId("INAM"), "TITLE");
  EXPECT_EQ(TagNameOfInfoId("IPRT"), "TRACKNUMBER");
  EXPECT_EQ(TagNameOfInfoId("ISFT"), "ENCODER");
  EXPECT_EQ(TagNameOfInfoId("IXYZ"), "");
  ASSERT_NE(TagMappingOf("DISCNUMBER"), nullptr);
  EXPECT_STREQ(TagMappingOf("DISCNUMBER")->Id3v2, "TPOS");
  EXPECT_STREQ(TagMappingOf("BARCODE")->Cue, "CATALOG");
  EXPECT_EQ(TagMappingOf("BARCODE")->Id3v2, nullptr);  // a user text frame
  EXPECT_EQ(TagMappingOf("GENRE")->Id3v1, TId3v1Field::Genre);
}

}  // namespace
}  // namespace qm
