// SPDX-License-Identifier: GPL-3.0-or-later
// The built programs on cue sheets: one output per track among the other
// items of the batch, a bad sheet refused with its line and nothing of it
// written, the exit status counting every track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "cue/cue_texts.h"
#include "tests/cue/disc_fixture.h"
#include "tests/mp3/mp3_check.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm::cue {
namespace {

using namespace test;
using namespace test_disc;

TEST(CuePrograms, VelmoraConvertsEveryTrackAndRefusesABadSheetWhole) {
  Disc disc;
  // A sheet under a name that says nothing, and one whose last index is past the end.
  WriteText(disc.dir / "disc.txt", Sheet("image.wav", "WAVE"));
  WriteText(disc.dir / "bad.cue", Sheet("image.wav", "WAVE") + "  TRACK 04 AUDIO\n    INDEX 01 00:07:00\n");
  WriteFile(disc.dir / "song.wav", MakePcmWav(2, 44100, 16, SineS16(2, 44100, 4410)));
  const RunResult r = test::Run({BuiltProgram("velmora"), "-j", "2", disc.dir / "bad.cue", disc.dir / "disc.txt", disc.dir / "song.wav"});
  EXPECT_EQ(r.status, 1) << "a sheet was refused";
  EXPECT_NE(r.err.find("bad.cue: ligne 17 : Erreur : INDEX après la fin de son fichier !?"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists(disc.dir / "song.OGG"));
  const std::string names[] = {"00.OGG", "01 - A.OGG", "02 - E.OGG", "03 - A'.OGG"};
  for (int k = 0; k < kTracks; ++k)
    EXPECT_EQ(static_cast<int64_t>(OggFrames(disc.dir / names[k], 2)), kBounds[k + 1] - kBounds[k]) << names[k];
  int oggs = 0;
  for (const auto& n : FolderNames(disc.dir.Path())) oggs += n.ends_with(".OGG");
  EXPECT_EQ(oggs, kTracks + 1) << "nothing of the bad sheet";
}

// Tarnwell's tracks are at 11025 Hz: each is its share of the disc
// converted whole, on the disc's grid, filtered with its neighbours' audio
// (across files too), so that they join as the disc converted as one file
// would: no seam at a boundary.
TEST(CuePrograms, TarnwellTracksJoinAsTheDiscConvertedWhole) {
  Disc disc;
  const RunResult whole = test::Run({BuiltProgram("tarnwell"), disc.dir / "image.wav"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const TDecoded all = Decode(disc.dir / "image.MP3");
  auto share = [](int64_t frames) { return (2 * frames + 4) / 8; };  // round(frames / 4), halves up
  ASSERT_EQ(static_cast<int64_t>(all.Frames()), share(kBounds[kTracks]));
  struct Case {
    const char* sheet;
    std::vector<std::string> names;  // of the tracks, "" where there is none
  } cases[] = {
      {"be.cue", {"00.MP3", "01 - A.MP3", "02 - E.MP3", "03 - A'.MP3"}},
      // One file per track, untitled; no hidden track: the first file starts with track 01's pregap.
      {"tracks.cue", {"", "01.MP3", "02.MP3", "03.MP3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    for (const auto& n : FolderNames(disc.dir.Path()))
      if (n.ends_with(".MP3") && n != "image.MP3") std::filesystem::remove(disc.dir / n);
    const RunResult r = test::Run({BuiltProgram("tarnwell"), disc.dir / c.sheet});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> joined;
    for (int k = 0; k < kTracks; ++k) {
      const std::string& name = c.names[static_cast<size_t>(k)];
      if (name.empty()) {
        // The hidden track's stretch, which the first track's file holds as its pregap.
        joined.insert(joined.end(), all.samples.begin(), all.samples.begin() + share(kBounds[k + 1]) * 2);
        continue;
      }
      const TDecoded d = Decode(disc.dir / name);
      ASSERT_EQ(d.status, 0) << name;
      EXPECT_EQ(static_cast<int64_t>(d.Frames()), share(kBounds[k + 1]) - share(kBounds[k])) << name;
      joined.insert(joined.end(), d.samples.begin(), d.samples.end());
    }
    ASSERT_EQ(joined.size(), all.samples.size());
    // Around each boundary the joined tracks follow the whole within the
    // coding's own noise; a track filtered without its neighbours would
    // ramp from or to silence there.
    for (int k = 2; k < kTracks; ++k) {
      const size_t at = static_cast<size_t>(share(kBounds[k])) * 2;
      double diff = 0, level = 0;
      for (size_t i = at - 64; i < at + 64; ++i) {
        diff += std::pow(joined[i] - all.samples[i], 2);
        level += std::pow(all.samples[i], 2);
      }
      EXPECT_LT(10 * std::log10(diff / level), -20) << "boundary " << k;
    }
  }
}

// A FLAC image (read by content, whatever the sheet's type word says), its
// tracks put into --output-dir, and the sheet's fields as each file's tags:
// Vorbis comments after the program's own line, ID3v2 frames in the MP3.
TEST(CuePrograms, AFlacImageGivesTaggedTracksInTheOutputFolder) {
  if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is missing";
  Disc disc;
  WriteFlac(disc.dir / "image.flac", {2, kRate, 16}, disc.image);
  WriteText(disc.dir / "flac.cue", Sheet("image.flac", "WAVE"));
  const std::string out = disc.dir / "out";
  std::filesystem::create_directories(out);

  RunResult r = test::Run({BuiltProgram("velmora"), "--output-dir", out, disc.dir / "flac.cue"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Exists(disc.dir / "01 - A.OGG")) << "the tracks go to the folder asked for";
  EXPECT_EQ(static_cast<int64_t>(OggFrames(out + "/02 - E.OGG", 2)), kBounds[3] - kBounds[2]);
  const std::vector<std::string> comments = UserComments(out + "/02 - E.OGG");
  ASSERT_FALSE(comments.empty());
  // The loudness tags are added once the album is measured, by a writer
  // that keeps the comments by name: ours is the first COMMENT, not the
  // first field.
  const auto firstComment = std::find_if(comments.begin(), comments.end(),
                                         [](const std::string& c) { return c.rfind("COMMENT=", 0) == 0; });
  ASSERT_NE(firstComment, comments.end());
  EXPECT_EQ(*firstComment, "COMMENT=Conversion par Quillmoor");
  for (const char* field : {"TITLE=E", "ALBUM=Tones", "ARTIST=Quartet", "ALBUMARTIST=Quartet", "DATE=2003",
                            "TRACKNUMBER=2", "TRACKTOTAL=3"})
    EXPECT_NE(std::find(comments.begin(), comments.end(), field), comments.end()) << field;

  r = test::Run({BuiltProgram("tarnwell"), "--output-dir", out, disc.dir / "flac.cue"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags=title,album,artist,track", "-of",
                 "default=noprint_wrappers=1", out + "/02 - E.MP3"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* field : {"TAG:title=E", "TAG:album=Tones", "TAG:artist=Quartet", "TAG:track=2/3"})
    EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
}

// Sheets that used to crash both programs: a last track starting at the
// image's very end, two tracks starting together. Each is refused at its
// line and nothing of it is written.
TEST(CuePrograms, AnEmptyTrackRefusesTheSheetInBothPrograms) {
  TempDir dir;
  WriteFile(dir / "img.wav", MakePcmWav(2, 44100, 16, SineS16(2, 44100, 2 * 44100)));
  WriteText(dir / "end.cue", "FILE \"img.wav\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX 01 00:02:00\n");
  WriteText(dir / "same.cue", "FILE \"img.wav\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n");
  for (const char* program : {"velmora", "tarnwell"}) {
    const RunResult r = test::Run({BuiltProgram(program), "-j1", dir / "end.cue", dir / "same.cue"});
    EXPECT_EQ(r.status, 1) << program << ": " << r.err;
    EXPECT_NE(r.err.find("end.cue: ligne 5 : " + std::string(texts::kEmptyTrack)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("same.cue: ligne 3 : " + std::string(texts::kEmptyTrack)), std::string::npos) << r.err;
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"end.cue", "img.wav", "same.cue"})) << program;
  }
}

// A FLAC image damaged in its second track: that track says so, at its own
// time, as a whole file would; the others say nothing.
TEST(CuePrograms, DamageInAFlacImageIsToldByTheTrackThatReadIt) {
  Disc disc;
  WriteFlac(disc.dir / "image.flac", {2, kRate, 16}, disc.image);
  // Garbage in the middle of track 02 (00:03:00 to 00:04:37 of a 5.5-s image).
  Bytes flac = ReadFile(disc.dir / "image.flac");
  for (size_t i = flac.size() * 68 / 100; i < flac.size() * 68 / 100 + 64; ++i) flac[i] ^= 0x5A;
  WriteFile(disc.dir / "image.flac", flac);
  WriteText(disc.dir / "flac.cue", Sheet("image.flac", "WAVE"));
  const RunResult r = test::Run({BuiltProgram("velmora"), "-j1", disc.dir / "flac.cue"});
  EXPECT_NE(r.err.find("flac.cue (piste 02): Attention : "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bloc(s) endommagé(s)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("piste 03"), std::string::npos) << r.err;
  EXPECT_EQ(static_cast<int64_t>(OggFrames(disc.dir / "02 - E.OGG", 2)), kBounds[3] - kBounds[2]) << "the length kept";
}

// The sheet inside a FLAC image names its tracks and gives their tags; the
// sheet's text itself is no tag of theirs.
TEST(CuePrograms, AnImageWithItsSheetInsideGivesTaggedTracks) {
  TempDir dir;
  std::filesystem::copy_file(std::string(QM_SOURCE_DIR) + "/tests/data/cue/embedded.flac", dir / "embedded.flac");
  const RunResult r = test::Run({BuiltProgram("velmora"), dir / "embedded.flac"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"01 - A.OGG", "02.OGG", "embedded.flac"}));
  const std::vector<std::string> comments = UserComments(dir / "01 - A.OGG");
  for (const char* field : {"TITLE=A", "ALBUM=Inside", "TRACKNUMBER=1", "TRACKTOTAL=2"})
    EXPECT_NE(std::find(comments.begin(), comments.end(), field), comments.end()) << field;
  for (const std::string& c : comments) EXPECT_NE(c.rfind("CUESHEET=", 0), 0u) << c;
}

}  // namespace
}  // namespace qm::cue
