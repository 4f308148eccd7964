// SPDX-License-Identifier: GPL-3.0-or-later
// The sheet reader: what rippers write is understood, and each sheet that
// cannot be converted is refused with the line that says why.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string_view>

#include "cue/cue_sheet.h"
#include "cue/cue_text.h"
#include "text/text_encoding.h"
#include "cue/cue_texts.h"
#include "tests/support/test_support.h"

namespace qm::cue {
namespace {

using namespace test;
using namespace std::string_view_literals;

// A folder with two empty audio files for FILE lines to name.
struct SheetFolder {
  TempDir dir;
  SheetFolder() {
    WriteText(dir / "disc.wav", "");
    WriteText(dir / "Two Words.wav", "");
  }
  // The sheet's own path names a file that this method does not write: the text comes straight
  // from the argument, and FILE names are looked up in the folder of that path.
  TCueSheet Parse(const std::string& text) const { return ParseCueSheet(dir / "disc.cue", text); }
};

TEST(CueSheet, ReadsDiscAndTrackFieldsAsRippersWriteThem) {
  SheetFolder f;
  // Lower-case commands, CR LF, a byte-order mark, unquoted values, FLAGS,
  // PREGAP and unknown commands, quotes inside a quoted title.
  const std::string text =
      "\xEF\xBB\xBFREM GENRE \"Jazz Vocal\"\r\nrem date 1999\r\nREM DISCID 8A0B1C0D\r\nREM COMMENT \"ExactAudio\"\r\n"
      "REM DISCNUMBER 2\r\nREM TOTALDISCS \"3\"\r\n"
      "CATALOG 0123456789012\r\nPERFORMER \"Disc Artist\"\r\ntitle Disc Title\r\nSONGWRITER \"Disc Writer\"\r\n"
      "CDTEXTFILE \"x.cdt\"\r\nfile \"disc.wav\" wave\r\n  track 01 audio\r\n    FLAGS DCP\r\n"
      "    TITLE \"Première\"\r\n    PERFORMER \"Guest\"\r\n    ISRC USAAA9900001\r\n    INDEX 01 00:00:00\r\n"
      "  TRACK 2 AUDIO\r\n    TITLE \"She said \"hi\" twice\"\r\n    PREGAP 00:02:00\r\n    SONGWRITER Someone Else\r\n    INDEX 00 03:58:70\r\n"
      "    INDEX 01 04:00:00\r\n    POSTGAP 00:01:00\r\n";
  // Each CR LF pair counts as one line. The second track's INDEX 00 is the 23rd, which the Line
  // check below relies on, so a line added above it moves that number.
  const TCueSheet s = f.Parse(text);
  EXPECT_EQ(s.Genre, "Jazz Vocal");
  EXPECT_EQ(s.Date, "1999");
  EXPECT_EQ(s.DiscId, "8A0B1C0D");
  EXPECT_EQ(s.Comment, "ExactAudio");
  EXPECT_EQ(s.DiscNumber, "2");
  EXPECT_EQ(s.TotalDiscs, "3");
  EXPECT_EQ(s.Catalog, "0123456789012");
  EXPECT_EQ(s.Performer, "Disc Artist");
  EXPECT_EQ(s.Title, "Disc Title");
  EXPECT_EQ(s.Songwriter, "Disc Writer");
  ASSERT_EQ(s.Files.size(), 1u);
  EXPECT_EQ(s.Files[0].Path, f.dir / "disc.wav");
  // The word WAVE does not bind the reader to a format: it maps to ByContent, as FLAC does in the
  // next test, while BINARY and MOTOROLA choose a raw byte order.
  EXPECT_EQ(s.Files[0].Type, TCueFileType::ByContent);
  ASSERT_EQ(s.Tracks.size(), 2u);
  const TCueTrack& one = s.Tracks[0];
  EXPECT_EQ(one.Number, 1);
  EXPECT_TRUE(one.Audio);
  EXPECT_EQ(one.Title, "Première");
  EXPECT_EQ(one.Performer, "Guest");
  EXPECT_EQ(one.Isrc, "USAAA9900001");
  const TCueTrack& two = s.Tracks[1];
  EXPECT_EQ(two.Number, 2);
  EXPECT_EQ(two.Songwriter, "Someone Else");
  EXPECT_EQ(two.Title, "She said \"hi\" twice") << "everything between the first and the last quote";
  EXPECT_TRUE(two.Performer.empty()) << "a track's own fields do not inherit the disc's here";
  ASSERT_EQ(two.Indexes.size(), 2u);
  // Minutes, seconds and CD frames, 75 to the second: 03:58:70 is 238 * 75 + 70 = 17920, which is
  // 80 CD frames ahead of INDEX 01 at 18000.
  EXPECT_EQ(two.Indexes[0].CdFrames, (3 * 60 + 58) * 75 + 70);
  EXPECT_EQ(two.Indexes[0].Line, 23);
  // Start() is INDEX 01 here although INDEX 00 stands first in the list. The pointer is asserted
  // because the next line follows it.
  ASSERT_NE(two.Start(), nullptr);
  EXPECT_EQ(two.Start()->CdFrames, 4 * 60 * 75);
}

TEST(CueSheet, TypeWordsAndFileNames) {
  SheetFolder f;
  WriteText(f.dir / "image.bin", "");
  WriteText(f.dir / "Mixed.Case.WAV", "");
  // Each track starts at 00:00:00 again, which is accepted because the order of indexes is kept
  // per file. image.bin is named twice and gives two entries in Files.
  const TCueSheet s = f.Parse(
      "FILE \"image.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
      "FILE image.bin motorola\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
      "FILE Two Words.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n"
      "FILE \"C:\\Rips\\disc.wav\" FLAC\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n"
      "FILE \"mixed.case.wav\" WAVE\nTRACK 05 AUDIO\nINDEX 01 00:00:00\n");
  ASSERT_EQ(s.Files.size(), 5u);
  EXPECT_EQ(s.Files[0].Type, TCueFileType::RawLittle);
  EXPECT_EQ(s.Files[1].Type, TCueFileType::RawBig);
  EXPECT_EQ(s.Files[2].Path, f.dir / "Two Words.wav") << "an unquoted name keeps its spaces";
  EXPECT_EQ(s.Files[3].Path, f.dir / "disc.wav") << "a Windows folder in front of the name";
  EXPECT_EQ(s.Files[3].Type, TCueFileType::ByContent);
  // The path carries the spelling found on disk, not the sheet's, so it also opens on a file
  // system that tells letter cases apart.
  EXPECT_EQ(s.Files[4].Path, f.dir / "Mixed.Case.WAV") << "another letter case";
}

// A sheet that names the WAV image it was ripped with, now recompressed:
// the one file of that name with another extension the readers take is read
// and said; an output of ours (.OGG) or a text beside it is no candidate,
// and two candidates refuse the sheet naming both.
TEST(CueSheet, AMissingImageIsFoundUnderAnotherExtension) {
  SheetFolder f;
  // Other.flac has a fitting extension under another name, so it checks that the name has to match
  // as well.
  for (const char* name : {"CDImage.FLAC", "CDImage.OGG", "CDImage.log", "Other.flac"}) WriteText(f.dir / name, "");
  const TCueSheet s = f.Parse("REM x\nFILE \"C:\\Rips\\cdimage.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  ASSERT_EQ(s.Files.size(), 1u);
  EXPECT_EQ(s.Files[0].Path, f.dir / "CDImage.FLAC");
  ASSERT_EQ(s.Notes.size(), 1u);
  char note[256];
  // The expected note is built from the shared format, so its wording may change but not its
  // arguments: the line, the name as the sheet wrote it with its folder, and the name found. The
  // buffer cuts at 255 characters, so a longer text would make the comparison fail.
  std::snprintf(note, sizeof note, texts::kFoundUnderOtherName, 2, "« C:\\Rips\\cdimage.wav »", "« CDImage.FLAC »");
  EXPECT_EQ(s.Notes[0], note);

  // From here on two files fit the name, CDImage.FLAC and cdimage.aiff, and nothing in the sheet
  // says which one is meant.
  WriteText(f.dir / "cdimage.aiff", "");
  try {
    f.Parse("FILE \"CDImage.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    // Reached when Parse returns without throwing; without it an accepted sheet would pass the
    // test with nothing checked.
    ADD_FAILURE() << "accepted";
  } catch (const ECueError& e) {
    EXPECT_EQ(e.Line(), 1);
    const std::string what = e.what();
    EXPECT_NE(what.find("« CDImage.FLAC »"), std::string::npos) << what;
    EXPECT_NE(what.find("« cdimage.aiff »"), std::string::npos) << what;
  }
}

TEST(CueSheet, IndexBeforeAnyFileBelongsToTheFirstFile) {
  SheetFolder f;
  const TCueSheet s = f.Parse("TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"disc.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 01:00:00\n");
  ASSERT_EQ(s.Tracks.size(), 2u);
  // File is a position in Files, and an index read before the first FILE line gets 0. Both tracks
  // then lie in disc.wav, at zero and at one minute, so their order holds.
  EXPECT_EQ(s.Tracks[0].Start()->File, 0);
  EXPECT_EQ(s.Tracks[1].Start()->File, 0);
}

TEST(CueSheet, DataTracksAreKeptApartFromAudio) {
  SheetFolder f;
  // Every data mode a disc may hold, in the case a sheet writes it.
  for (const char* mode : {"MODE1/2352", "MODE1/2048", "mode2/2336", "MODE2/2352", "MODE2/2048", "MODE2/2324", "CDG",
                           "CDI/2336", "CDI/2352"}) {
    SCOPED_TRACE(mode);
    // The audio track in front is needed: a sheet with nothing but a data track is refused with
    // kNoAudioTrack, as a case in the next test shows.
    const TCueSheet s = f.Parse("FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 " + std::string(mode) +
                                "\nINDEX 01 01:00:00\n");
    ASSERT_EQ(s.Tracks.size(), 2u);
    // The data track stays in Tracks, marked as not audio, because the track plan needs its start
    // to end the track before it.
    EXPECT_FALSE(s.Tracks[1].Audio);
    std::string upper = mode;
    // Mode comes out in capitals however the sheet wrote it: mode2/2336 is expected as MODE2/2336.
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(s.Tracks[1].Mode, upper);
  }
}

TEST(CueSheet, RefusalsNameTheSheetAndTheLine) {
  struct Case {
    const char* why;
    // A view with its own length, because one case holds a NUL: a plain C string would end at AUD
    // and lose the rest of that sheet.
    std::string_view text;
    // Counted from 1. An audio track without INDEX 01 is reported at its TRACK line, and a sheet
    // that ends without any track at the line after its last, so 3 for a sheet of two lines.
    int line;
    const char* message;
  };
  // Several cases sit one step past a limit: 01:59:74 is CD frame 8999, one before the 9000 of the
  // INDEX 00 above it, and 60 seconds or 75 CD frames are each one too many. Track numbers compare
  // by value, so 1 repeats 01.
  const Case cases[] = {
      {"the named file is not there", "TITLE x\nFILE \"gone.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 2,
       texts::kFileNotFound},
      {"an index earlier than the one before it in the same file",
       "FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 02:00:00\nINDEX 01 01:59:74\n", 6,
       texts::kIndexBackwards},
      {"a later track starting before an earlier one",
       "FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 01:00:00\nTRACK 02 AUDIO\nINDEX 01 00:30:00\n", 5,
       texts::kIndexBackwards},
      {"only a data track", "FILE disc.wav BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 2, texts::kNoAudioTrack},
      {"no track at all", "REM nothing\nFILE disc.wav WAVE\n", 3, texts::kNoAudioTrack},
      {"seconds past 59", "FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", 3, texts::kUnreadableLine},
      {"CD frames past 74", "FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", 3, texts::kUnreadableLine},
      {"a track number that is not one", "FILE disc.wav WAVE\nTRACK one AUDIO\n", 2, texts::kUnreadableLine},
      {"an index outside any track", "FILE disc.wav WAVE\nINDEX 01 00:00:00\n", 2, texts::kIndexOutsideTrack},
      {"an audio track with only a pregap", "FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", 2,
       texts::kTrackWithoutStart},
      {"a track number given twice",
       "FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 1 AUDIO\nINDEX 01 00:01:00\n", 4,
       texts::kRepeatedTrack},
      // A word no disc uses may be an audio track misspelt: skipping it as
      // data would lose the track.
      {"a track type misspelt", "FILE disc.wav WAVE\nTRACK 01 AUDI\nINDEX 01 00:00:00\n", 2, texts::kUnknownTrackType},
      {"a track type cut by a NUL", "FILE disc.wav WAVE\nTRACK 01 AUD\0O\nINDEX 01 00:00:00\n"sv, 2,
       texts::kUnknownTrackType},
      {"a data mode of no disc", "FILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE3/2352\n", 4,
       texts::kUnknownTrackType},
      {"track numbers going down",
       "FILE disc.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n", 4, "piste 01 après la piste 02"},
      {"indexes and never a file", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 2, texts::kIndexWithoutFile},
  };
  SheetFolder f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      // The conversion keeps the view's length, so the NUL and what follows it reach the parser.
      f.Parse(std::string(c.text));
      ADD_FAILURE() << "accepted";
    } catch (const ECueError& e) {
      EXPECT_EQ(e.Line(), c.line);
      const std::string what = e.what();
      // With position 0, rfind matches at the start alone, so the message has to begin with the
      // sheet's path and the line. The slash binds before the plus signs, so the folder is joined
      // to "disc.cue, ligne " first and the number is added after it.
      EXPECT_EQ(what.rfind(f.dir / "disc.cue, ligne " + std::to_string(c.line) + " : ", 0), 0u) << what;
      // The text has to occur exactly as the table gives it, so a message with values filled in
      // must be written out there, as the case of descending track numbers does.
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
  }
}

TEST(CueSheet, Windows1252SheetIsReadAsUtf8) {
  SheetFolder f;
  // "Été à Paris" and "Œuvre – № 2" in windows-1252 (the dash is 0x96, not Latin-1).
  const std::string text = "TITLE \"\xC9t\xE9 \xE0 Paris\"\nFILE disc.wav WAVE\nTRACK 01 AUDIO\nTITLE \"\x8Cuvre \x96 2\"\nINDEX 01 00:00:00\n";
  // These bytes cannot be taken for UTF-8: 0xC9 opens a two-byte sequence, and the t after it does
  // not continue one.
  WriteText(f.dir / "disc.cue", text);
  const TCueSheet s = ReadCueSheet(f.dir / "disc.cue");
  EXPECT_EQ(s.Title, "Été à Paris");
  // 0x8C and 0x96 are control codes in Latin-1, so this title fails if the two encodings are
  // confused. The accented letters of the disc title have the same bytes in both and would not
  // show it.
  EXPECT_EQ(s.Tracks[0].Title, "Œuvre – 2");
}

// UTF-16 with its byte-order mark, in either byte order.
std::string Utf16(const std::u16string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  // Goes by code units, not characters: a surrogate pair is written as two units, and a lone
  // surrogate passes through unchanged, which the last check of the next test needs.
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    // Building the pair from two chars in braces keeps zero bytes: a little-endian T is 0x54 0x00,
    // and the 0x00 must not end the string.
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(CueSheet, Utf16SheetsReadLikeUtf8Ones) {
  SheetFolder f;
  // A four-byte character (a surrogate pair) and CR LF line ends.
  const std::u16string text =
      u"TITLE \"\u00C9t\u00E9 \U0001F3B5\"\r\nFILE \"disc.wav\" WAVE\r\nTRACK 01 AUDIO\r\nINDEX 01 00:02:00\r\n";
  for (bool little : {true, false}) {
    WriteText(f.dir / "wide.txt", Utf16(text, little));
    // Recognition has to cope with UTF-16 as well: each ASCII letter carries a zero byte there, so
    // a plain byte search for FILE or TRACK would find nothing.
    EXPECT_TRUE(LooksLikeCueSheet(f.dir / "wide.txt")) << little;
    const TCueSheet s = ReadCueSheet(f.dir / "wide.txt");
    EXPECT_EQ(s.Title, "Été \U0001F3B5") << little;
    ASSERT_EQ(s.Files.size(), 1u);
    EXPECT_EQ(s.Files[0].Path, f.dir / "disc.wav");
    ASSERT_EQ(s.Tracks.size(), 1u);
    // Two seconds of 75 CD frames each.
    EXPECT_EQ(s.Tracks[0].Start()->CdFrames, 150);
    EXPECT_EQ(s.Tracks[0].Start()->Line, 4);
  }
  // A lone surrogate stands in as one replacement character.
  const std::u16string lone = u"TITLE \"a" + std::u16string(1, char16_t{0xD800}) +
                              u"b\"\nFILE disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // Parse gets the raw UTF-16 bytes, so ParseCueSheet has to convert them itself; the conversion
  // is not tied to reading from disk.
  const TCueSheet odd = f.Parse(Utf16(lone, true));
  EXPECT_EQ(odd.Title, "a\uFFFDb");
}

TEST(CueSheet, Utf8TellsValidFromInvalid) {
  struct Case {
    const char* why;
    std::string bytes;
    bool valid;
  };
  // Each refused case breaks the encoding in its own way: 0xE9 wants continuation bytes and gets a
  // letter, C0 AF spends two bytes on a value that fits in one, ED A0 80 stands for U+D800, and E2
  // 80 lacks its third byte.
  const Case cases[] = {
      {"ASCII", "abc", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x80\x93\xF0\x9F\x8E\xB5", true},
      {"a Latin-1 byte alone", "\xE9t\xE9", false},
      {"an overlong slash", "\xC0\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"cut in the middle", "\xE2\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.why;
}

TEST(CueSheet, IsKnownByContentNotByName) {
  TempDir dir;
  struct Case {
    const char* why;
    std::string name;
    std::string bytes;
    bool sheet;
  };
  // The WAV bytes are given with their length, 16, because the NULs among them would end a C
  // string. notes.cue begins with the word Track and has a proper TITLE line, yet neither makes it
  // a sheet.
  const Case cases[] = {
      {"a sheet under another name", "album.txt", "REM DATE 2001\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n", true},
      {"a sheet with a byte-order mark and CR LF", "x", "\xEF\xBB\xBF\r\nPERFORMER \"A\"\r\nTRACK 01 AUDIO\r\n", true},
      {"a WAV named .cue", "fake.cue", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), false},
      {"text that is not a sheet", "notes.cue", "Track list:\nTITLE one\n", false},
      {"commands but no FILE or TRACK", "meta.cue", "REM GENRE Rock\nTITLE \"x\"\n", false},
      {"an empty file", "empty.cue", "", false},
  };
  for (const Case& c : cases) {
    WriteText(dir / c.name, c.bytes);
    EXPECT_EQ(LooksLikeCueSheet(dir / c.name), c.sheet) << c.why;
  }
  // A path that does not exist is answered with false, not with an exception.
  EXPECT_FALSE(LooksLikeCueSheet(dir / "missing.cue"));
  EXPECT_FALSE(LooksLikeCueSheet(dir.Path())) << "a folder";
}

}  // namespace
}  // namespace qm::cue
