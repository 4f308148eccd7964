// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet turned into tracks: names, tags, and the refusals that need the
// audio files themselves. Fixtures are WAV files made in code.
#include <gtest/gtest.h>

#include <tuple>

#include "cue/cue_album.h"
#include "cue/cue_texts.h"
#include "readers/raw_cd_in.h"
#include "tests/support/test_support.h"

namespace qm::cue {
namespace {

using namespace test;

// Checks how a cue sheet becomes a list of tracks, and how a track's audio is then put together
// from stretches of files. The album tests write WAV files and a sheet into a temporary folder,
// call LoadCueAlbum, and compare names, tags, lengths, notes or the refusal with its line. The
// files have to exist before the load, since the refusals, the track lengths and the search for a
// hidden track depend on their content. The last test goes without a sheet and hands its stretches
// straight to TCueTrackIn.
TEST(CueAlbum, TrackFileNames) {
  struct Case {
    const char* why;
    int number;
    std::string title;
    std::string name;
  };
  const std::string longTitle(300, 'x');
  const Case cases[] = {
      {"a plain title", 3, "Blue Train", "03 - Blue Train.OGG"},
      {"no title", 12, "", "12.OGG"},
      {"the hidden track", 0, "", "00.OGG"},
      {"a slash would make a folder", 1, "AC/DC", "01 - AC_DC.OGG"},
      {"control characters", 2, "a\tb\nc\x7F", "02 - a_b_c_.OGG"},
      {"accents stay", 4, "Été", "04 - Été.OGG"},
      {"too long for a file name", 5, longTitle, "05 - " + std::string(255 - 5 - 4, 'x') + ".OGG"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackFileName(c.number, c.title, ".OGG"), c.name) << c.why;
  // A cut never falls inside a character: "é" is two bytes.
  std::string e;
  // 400 bytes of title, so a cut has to take place. The 5 bytes of "01 - " and the 4 of ".MP3"
  // count towards the 255 too, which leaves at most 246 for the title.
  for (int i = 0; i < 200; ++i) e += "é";
  const std::string cut = TrackFileName(1, e, ".MP3");
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ((cut.size() - 5 - 4) % 2, 0u) << "whole characters only";
}

// A folder with a 16-bit stereo 44100 Hz WAV of a tone, `seconds` long.
struct WavFolder {
  TempDir dir;
  void Wav(const std::string& name, int seconds, int rate = 44100) {
    WriteFile(dir / name, MakePcmWav(2, rate, 16, SineS16(2, rate, seconds * rate)));
  }
  void Sheet(const std::string& text) { WriteText(dir / "disc.cue", text); }
  std::string SheetPath() const { return dir / "disc.cue"; }
};

TEST(CueAlbum, RefusalsThatNeedTheAudioNameTheLine) {
  struct Case {
    const char* why;
    std::string sheet;
    // Counted from 1 in the sheet's text. It is the line of the statement at fault: FILE for an
    // unreadable image, INDEX for a position past the end, TRACK for a track spanning two rates.
    int line;
    const char* message;
    // Defaulted so that only the case about the sheet's own name has to give one.
    std::string sheetName = "disc.cue";
  };
  const Case cases[] = {
      {"a file that is no audio", "FILE notes.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, texts::kFormatNotRecognised},
      {"an index past the end of a 2-second file",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:01\n", 5, texts::kIndexPastEnd},
      {"a track over files of two rates",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b48.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n", 2,
       texts::kMixedFormats},
      {"track 01's output is the image of track 02",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE 01.OGG WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", 4,
       texts::kOutputIsSheetFile},
      {"track 01's output is the sheet", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 2,
       texts::kOutputIsSheet, "01.OGG.cue"},
      {"the hidden track and a track 00 share a name", "FILE a.wav WAVE\nTRACK 00 AUDIO\nINDEX 01 00:01:00\n", 2,
       texts::kOutputShared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WavFolder f;
    // Two seconds are 88200 frames. INDEX 00:02:01 is one CD frame later, a 75th of a second or
    // 588 samples, so it points at 88788, past the end.
    f.Wav("a.wav", 2);
    f.Wav("b48.wav", 2, 48000);
    f.Wav("01.OGG", 1);  // a WAV under the name of an output
    WriteText(f.dir / "notes.wav", "not audio at all\n");
    WriteText(f.dir / c.sheetName, c.sheet);
    TCueAlbumOptions options;
    // The sheet's own name with its output extension: the sheet is named 01.OGG.
    if (c.sheetName != "disc.cue") options.Extension = ".OGG.cue";
    try {
      LoadCueAlbum(f.dir / c.sheetName, options);
      ADD_FAILURE() << "accepted";
    } catch (const ECueError& e) {
      EXPECT_EQ(e.Line(), c.line);
      // The texts may hold printf placeholders that are filled in when thrown, so only the part
      // before the first '%' is compared. Without a '%', find gives npos and substr keeps the
      // whole text.
      const std::string message = c.message;
      EXPECT_NE(std::string(e.what()).find(message.substr(0, message.find('%'))), std::string::npos) << e.what();
    }
    // The three WAV files, notes.wav and the sheet make five; a sixth name would be an output
    // begun before the refusal.
    EXPECT_EQ(FolderNames(f.dir.Path()).size(), 5u) << "nothing written";
  }
}

TEST(CueAlbum, SheetTagsWithTheImagesOwnFillingTheGaps) {
  WavFolder f;
  // Three seconds, so that the data track, which starts at second 2, still lies inside the file.
  f.Wav("a.wav", 3);
  // windows-1252: "Chansons d'été", "Hélène", "Où".
  f.Sheet(
      "REM GENRE Chanson\nREM DATE 1971\nREM DISCNUMBER 1\nREM TOTALDISCS 2\nCATALOG 3123456789012\n"
      "REM COMMENT \"Rip notes\"\nPERFORMER \"H\xE9l\xE8ne\"\nTITLE \"Chansons d'\xE9t\xE9\"\nSONGWRITER \"Disc Writer\"\n"
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE \"O\xF9\"\nPERFORMER Guest\nISRC FRAAA7100001\nINDEX 01 00:00:00\n"
      "TRACK 02 AUDIO\nSONGWRITER \"Track Writer\"\nINDEX 01 00:01:00\n"
      "TRACK 03 MODE1/2352\nINDEX 01 00:02:00\n");
  TCueAlbumOptions options;
  options.Extension = ".MP3";
  options.OutputDir = f.dir / "out";
  // Stands in for reading the image's tags. Each field tests one rule of the merge, and the path
  // check shows that the image's name was resolved against the sheet's folder.
  options.ReadFileTags = [&](const std::string& path) {
    EXPECT_EQ(path, f.dir / "a.wav");
    TAudioTags own;
    own.Set("ALBUM", "Image album");  // the sheet has one: it wins
    own.Set("COMMENT", "from the image");  // the sheet's remark wins
    own.Set("LABEL", "Disques X");
    own.Set("CUESHEET", "FILE a.wav WAVE");  // a sheet inside the image is no tag of its tracks
    own.Set("TITLE", "Image title");  // a whole disc's title is no track's
    return own;
  };
  const TCueAlbum album = LoadCueAlbum(f.SheetPath(), options);
  // Track 03 is data: it is left out with a note instead of refusing the sheet, and TRACKTOTAL
  // counts 2 without it.
  ASSERT_EQ(album.Tracks.size(), 2u);
  ASSERT_EQ(album.Notes.size(), 1u);
  EXPECT_EQ(album.Notes[0], "Piste 03 ignorée : piste de données (MODE1/2352).");
  const TAudioTags& one = album.Tracks[0].Tags;
  EXPECT_EQ(album.Tracks[0].OutputName, f.dir / "out/01 - Où.MP3");
  EXPECT_EQ(album.Tracks[1].OutputName, f.dir / "out/02.MP3");
  // The track's own fields come before the disc's: PERFORMER Guest is the ARTIST while the disc's
  // performer stays ALBUMARTIST. With no SONGWRITER of its own, track 1 takes the disc's as
  // COMPOSER. LABEL comes from the image alone.
  const std::pair<const char*, const char*> expectOne[] = {
      {"ALBUM", "Chansons d'été"}, {"ARTIST", "Guest"},       {"ALBUMARTIST", "Hélène"}, {"TITLE", "Où"},
      {"TRACKNUMBER", "1"},        {"TRACKTOTAL", "2"},       {"DATE", "1971"},          {"GENRE", "Chanson"},
      {"COMPOSER", "Disc Writer"}, {"ISRC", "FRAAA7100001"}, {"COMMENT", "Rip notes"},    {"LABEL", "Disques X"},
      {"DISCNUMBER", "1"},         {"DISCTOTAL", "2"},        {"BARCODE", "3123456789012"}};
  for (const auto& [name, value] : expectOne) EXPECT_EQ(one.Get(name), value) << name;
  const TAudioTags& two = album.Tracks[1].Tags;
  EXPECT_EQ(two.Get("ARTIST"), "Hélène") << "the disc's performer";
  EXPECT_EQ(two.Get("COMPOSER"), "Track Writer");
  EXPECT_FALSE(two.Has("TITLE"));
  EXPECT_FALSE(two.Has("ISRC"));
  EXPECT_FALSE(one.Has("CUESHEET"));
  // From 00:01:00 to 00:02:00; running on to the end of the file would give 88200.
  EXPECT_EQ(album.Tracks[1].Frames, 44100) << "the data track's start ends track 2";
}

TEST(CueAlbum, HiddenTrackOnlyWhenNotDigitalSilence) {
  for (int16_t gapValue : {0, 1}) {
    WavFolder f;
    // One second of stereo 16-bit silence: 44100 frames of 4 bytes.
    Bytes data(44100 * 4, 0);
    // Byte 1000 is the low byte of the left sample of frame 250, so the value 1 makes the quietest
    // sample that is not zero, and that is enough for a hidden track.
    data[1000] = static_cast<uint8_t>(gapValue);  // one sample of the second before track 1
    const Bytes tone = SineS16(2, 44100, 44100);
    data.insert(data.end(), tone.begin(), tone.end());
    WriteFile(f.dir / "a.wav", MakePcmWav(2, 44100, 16, data));
    f.Sheet("FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:01:00\n");
    const TCueAlbum album = LoadCueAlbum(f.SheetPath());
    // Asserted, not just expected, because front() below needs at least one track.
    ASSERT_EQ(album.Tracks.size(), gapValue ? 2u : 1u) << "gap sample " << gapValue;
    EXPECT_EQ(album.Tracks.front().Number, gapValue ? 0 : 1);
    EXPECT_EQ(album.Tracks.front().OutputName, f.dir / (gapValue ? "00.OGG" : "01.OGG"));
  }
}

}  // namespace
}  // namespace qm::cue

namespace qm::cue {
namespace {

// A raw reader that cannot position itself, as a compressed coding.
class TUnseekableRaw : public TRawCdIn {
 public:
  TUnseekableRaw() : TRawCdIn(false) {}

 protected:
  // With every seek refused, the only way to a start is to read up to it: 700 frames of a.raw have
  // to be passed over first.
  bool SeekSource(int64_t) override { return false; }
};

TEST(CueTrackInput, StretchesOfFilesComeInOrderWhetherOrNotTheReaderCanSeek) {
  TempDir dir;
  // Two raw files of counting samples, so every byte says where it came from.
  std::vector<int16_t> a(2 * 1000), b(2 * 500);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<int16_t>(i);
  // Runs from -1 down to -1000 while a runs from 0 to 1999, so no value occurs in both files.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(-1 - static_cast<int>(i));
  WriteFile(dir / "a.raw", S16ToBytes(a));
  WriteFile(dir / "b.raw", S16ToBytes(b));
  // Positions are in frames and the vectors hold two samples per frame, hence the factor 2.
  std::vector<int16_t> expected(a.begin() + 2 * 700, a.end());
  expected.insert(expected.end(), b.begin(), b.begin() + 2 * 123);

  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "seekable" : "read up to the start");
    std::vector<TCueTrackIn::TPart> parts;
    for (const auto& [name, start, end] : {std::tuple{"a.raw", 700, 1000}, std::tuple{"b.raw", 0, 123}}) {
      std::unique_ptr<TAudioFileIn> r;
      if (seekable) r = std::make_unique<TRawCdIn>(false);
      else r = std::make_unique<TUnseekableRaw>();
      r->SetFileName(dir / name);
      // The end is exclusive: 700 to 1000 is 300 frames and 0 to 123 is 123, together the 423
      // expected below. The part takes the reader over, so r is empty afterwards.
      parts.push_back({std::move(r), start, end});
    }
    TCueTrackIn in(std::move(parts));
    EXPECT_EQ(in.Frames(), 423);
    in.StartReading();
    EXPECT_EQ(in.Size, 423 * 4);
    Bytes got;
    // 998 is no multiple of the 4-byte frame, so reads stop inside a frame, and the join of the
    // two files, at byte 1200, falls inside the second block.
    std::vector<uint8_t> block(998);
    for (int32_t n; (n = in.ReadData(block.data(), static_cast<int32_t>(block.size()))) > 0;)
      got.insert(got.end(), block.begin(), block.begin() + n);
    EXPECT_EQ(in.Position, in.Size);
    EXPECT_EQ(in.ReadData(block.data(), 4), 0) << "the end stays the end";
    in.FinishReading();
    EXPECT_EQ(BytesToS16(got), expected);
  }
}

}  // namespace
}  // namespace qm::cue
