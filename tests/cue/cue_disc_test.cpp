// SPDX-License-Identifier: GPL-3.0-or-later
// The test disc read through every layout a ripper leaves: the same tracks,
// sample for sample, whether the sheet sits beside the image, inside a FLAC
// image, names an image since recompressed, or is UTF-16. All made in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "cue/cue_album.h"
#include "cue/cue_texts.h"
#include "readers/reader_factory.h"
#include "tests/cue/disc_fixture.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm::cue {
namespace {

using namespace test;
using namespace test_disc;

TEST(CueDisc, EveryLayoutGivesTheImagesSamplesTrackByTrack) {
  Disc disc;
  for (const char* sheet : {"wav.cue", "bin.cue", "be.cue", "tracks.cue", "w64.cue"}) {
    SCOPED_TRACE(sheet);
    const TCueAlbum album = LoadCueAlbum(disc.dir / sheet);
    ASSERT_EQ(album.Tracks.size(), static_cast<size_t>(kTracks));
    Bytes joined;
    for (int k = 0; k < kTracks; ++k) {
      const TCueAlbumTrack& t = album.Tracks[static_cast<size_t>(k)];
      EXPECT_EQ(t.Number, k);
      EXPECT_EQ(t.Frames, kBounds[k + 1] - kBounds[k]);
      auto in = MakeTrackInput(t);
      EXPECT_EQ(in->Size, 0) << "sized only when a run starts";
      const Bytes pcm = ReadAll(*in);
      EXPECT_EQ(static_cast<int64_t>(pcm.size()), t.Frames * 4) << "track " << k;
      EXPECT_NEAR(Pitch(BytesToS16(pcm)), kPitch[k], kPitch[k] * 0.01) << "track " << k;
      joined.insert(joined.end(), pcm.begin(), pcm.end());
    }
    EXPECT_TRUE(joined == disc.image) << "the tracks laid end to end are the image";
  }
}

// The disc's tracks read back, sample for sample, and laid end to end.
void ExpectDiscTracks(const Disc& disc, const TCueAlbum& album) {
  ASSERT_EQ(album.Tracks.size(), static_cast<size_t>(kTracks));
  for (int k = 0; k < kTracks; ++k) {
    const TCueAlbumTrack& t = album.Tracks[static_cast<size_t>(k)];
    EXPECT_EQ(t.Number, k);
    auto in = MakeTrackInput(t, [](const std::string& path) { return CreateSourceReader(path); });
    EXPECT_TRUE(ReadAll(*in) == disc.Track(k)) << "track " << k;
  }
}

// The sheets as rippers leave them give the same tracks as the UTF-8 sheet
// beside the WAV image: inside a FLAC image as a comment or as a block, a
// sheet naming the WAV image that was recompressed to FLAC, a UTF-16 sheet.
TEST(CueDisc, EmbeddedRecompressedAndUtf16SheetsGiveTheSameTracks) {
  Disc disc;
  TCueAlbumOptions options;
  options.OpenReader = [](const std::string& path) { return CreateSourceReader(path); };
  const TAudioShape shape{2, kRate, 16};
  const std::string flac = disc.dir / "image.flac";
  WriteFlac(flac, shape, disc.image);
  // The sheet as a comment, as a block, both (the block starts track 02 a
  // second late; the comment is followed), and a block of one track.
  auto at = [](int minutes, int seconds, int frames) { return ((minutes * 60 + seconds) * 75 + frames) * kCd; };
  auto block = [&](int64_t track2) {
    return std::vector<TFlacCueTrack>{{1, {{0, at(0, 0, 0)}, {1, at(0, 1, 0)}}},
                                      {2, {{0, at(0, 2, 40)}, {1, track2}}},
                                      {3, {{1, at(0, 4, 37)}}}};
  };
  TFlacOptions comment, cueBlock, both, one;
  comment.comments = {{"CUESHEET", Sheet("image.wav", "WAVE")}};
  cueBlock.cueSheet = block(at(0, 3, 0));
  both.comments = comment.comments;
  both.cueSheet = block(at(0, 4, 0));
  one.cueSheet = {{1, {{1, 0}}}};
  WriteFlac(disc.dir / "comment.flac", shape, disc.image, comment);
  WriteFlac(disc.dir / "block.flac", shape, disc.image, cueBlock);
  WriteFlac(disc.dir / "both.flac", shape, disc.image, both);
  WriteFlac(disc.dir / "one.flac", shape, disc.image, one);
  for (const char* image : {"comment.flac", "block.flac", "both.flac"}) {
    SCOPED_TRACE(image);
    const std::optional<TCueAlbum> album = LoadEmbeddedAlbum(disc.dir / image, options);
    ASSERT_TRUE(album);
    ExpectDiscTracks(disc, *album);
    EXPECT_EQ(album->Tracks[2].Tags.Get("TITLE"), std::string(image) == "block.flac" ? "" : "E");
    char disagree[256];
    std::snprintf(disagree, sizeof disagree, texts::kEmbeddedSheetsDisagree, 2);
    const bool told = std::find(album->Notes.begin(), album->Notes.end(), disagree) != album->Notes.end();
    EXPECT_EQ(told, std::string(image) == "both.flac");
  }
  EXPECT_FALSE(LoadEmbeddedAlbum(flac, options)) << "no sheet inside";
  EXPECT_FALSE(LoadEmbeddedAlbum(disc.dir / "one.flac", options)) << "a block of one track is the whole file";

  // The sheet names image.wav; only the FLAC made from it is there.
  std::filesystem::create_directory(disc.dir / "re");
  std::filesystem::copy_file(flac, disc.dir / "re/Image.FLAC");
  WriteText(disc.dir / "re/disc.cue", Sheet("image.wav", "WAVE"));
  const TCueAlbum recompressed = LoadCueAlbum(disc.dir / "re/disc.cue", options);
  ExpectDiscTracks(disc, recompressed);
  char found[256];
  std::snprintf(found, sizeof found, texts::kFoundUnderOtherName, 4, "« image.wav »", "« Image.FLAC »");
  EXPECT_EQ(recompressed.Notes, std::vector<std::string>{found});

  // UTF-16, little- and big-endian, with their byte-order marks (the sheet
  // is ASCII: each character becomes two bytes).
  const std::string sheet = ReadText(disc.dir / "wav.cue");
  for (const bool little : {true, false}) {
    std::string wide = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : sheet) wide += little ? std::string{c, '\0'} : std::string{'\0', c};
    WriteText(disc.dir / "wide.cue", wide);
    ExpectDiscTracks(disc, LoadCueAlbum(disc.dir / "wide.cue", options));
  }
}

}  // namespace
}  // namespace qm::cue
