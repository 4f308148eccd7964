// SPDX-License-Identifier: GPL-3.0-or-later
// Every layout of the test disc gives the same tracks, sample for sample;
// the writers then keep each track's exact length (gapless).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "cue/cue_album.h"
#include "cue/cue_texts.h"
#include "encoders/audio_lame.h"
#include "encoders/audio_vorbis.h"
#include "sources/audio_source.h"
#include "wav/audio_wave.h"
#include "tests/mp3/mp3_check.h"
#include "tests/cue/disc_fixture.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm::cue {
namespace {

using namespace test;
using namespace test_disc;

Bytes ReadAll(TAudioInput& in) {
  Bytes out;
  std::vector<uint8_t> block(10002);  // not a multiple of anything the readers use
  in.StartReading();
  for (int32_t n; (n = in.ReadData(block.data(), static_cast<int32_t>(block.size()))) > 0;)
    out.insert(out.end(), block.begin(), block.begin() + n);
  in.FinishReading();
  return out;
}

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
  if (!HaveTool("flac") || !HaveTool("metaflac")) GTEST_SKIP() << "flac or metaflac is missing";
  Disc disc;
  TCueAlbumOptions options;
  options.OpenReader = [](const std::string& path) { return CreateSourceReader(path); };
  const std::string flac = disc.dir / "image.flac";
  ASSERT_EQ(test::Run({"flac", "-s", "-f", disc.dir / "image.wav", "-o", flac}).status, 0);
  for (const char* name : {"comment.flac", "block.flac", "both.flac", "one.flac"})
    std::filesystem::copy_file(flac, disc.dir / name);
  // The block of "both" starts track 02 a second late; the comment is followed.
  WriteText(disc.dir / "late.cue", Sheet("image.wav", "WAVE").replace(Sheet("image.wav", "WAVE").find("00:03:00"), 8, "00:04:00"));
  WriteText(disc.dir / "one.cue", "FILE \"x.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
  const std::vector<std::vector<std::string>> tagging = {
      {"metaflac", "--set-tag-from-file=CUESHEET=" + (disc.dir / "wav.cue"), disc.dir / "comment.flac"},
      {"metaflac", "--import-cuesheet-from=" + (disc.dir / "wav.cue"), disc.dir / "block.flac"},
      {"metaflac", "--set-tag-from-file=CUESHEET=" + (disc.dir / "wav.cue"),
       "--import-cuesheet-from=" + (disc.dir / "late.cue"), disc.dir / "both.flac"},
      {"metaflac", "--import-cuesheet-from=" + (disc.dir / "one.cue"), disc.dir / "one.flac"}};
  for (const auto& command : tagging) {
    const RunResult r = test::Run(command);
    ASSERT_EQ(r.status, 0) << r.err;
  }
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

  // UTF-16, little- and big-endian, with their byte-order marks.
  for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
    const RunResult r = test::Run({"iconv", "-f", "UTF-8", "-t", encoding, disc.dir / "wav.cue"});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteText(disc.dir / "wide.cue", (std::string(encoding) == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF") + r.out);
    ExpectDiscTracks(disc, LoadCueAlbum(disc.dir / "wide.cue", options));
  }
}

TEST(CueDisc, AnAdpcmImageIsCutAtTheSameSamplesAsItsWholeDecode) {
  // Block codings are positioned inside a block: a track must not start at
  // its block's first sample.
  Disc disc;
  ASSERT_EQ(test::Run({"sox", disc.dir / "image.wav", "-e", "ima-adpcm", disc.dir / "adpcm.wav"}).status, 0);
  WriteText(disc.dir / "adpcm.cue", Sheet("adpcm.wav", "WAVE"));
  TWaveIn whole;
  whole.SetFileName(disc.dir / "adpcm.wav");
  const Bytes reference = ReadAll(whole);
  const TCueAlbum album = LoadCueAlbum(disc.dir / "adpcm.cue");
  ASSERT_EQ(album.Tracks.size(), static_cast<size_t>(kTracks));
  Bytes joined;
  for (const TCueAlbumTrack& t : album.Tracks) {
    auto in = MakeTrackInput(t);
    const Bytes pcm = ReadAll(*in);
    EXPECT_EQ(static_cast<int64_t>(pcm.size()), t.Frames * 4) << "track " << t.Number;
    joined.insert(joined.end(), pcm.begin(), pcm.end());
  }
  EXPECT_TRUE(joined == reference) << "the tracks laid end to end are the whole decode";
}

// The lag (in frames, within ±maxLag) at which `decoded` best matches
// `reference` around frame `at`.
int BestLag(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference, int64_t at, int maxLag) {
  int best = 0;
  double bestScore = -1e300;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double score = 0;
    for (int64_t i = at - 1024; i < at + 1024; ++i) {
      const int64_t j = i + lag;
      if (i < 0 || j < 0 || 2 * static_cast<size_t>(i) >= decoded.size() || 2 * static_cast<size_t>(j) >= reference.size())
        continue;
      score += static_cast<double>(decoded[2 * static_cast<size_t>(i)]) * reference[2 * static_cast<size_t>(j)];
    }
    if (score > bestScore) bestScore = score, best = lag;
  }
  return best;
}

// Encodes every track of wav.cue with `encode`, decodes each with `decode`,
// and checks lengths and the joins against the image.
template <typename Encode, typename Decode>
void CheckGapless(const Disc& disc, const char* extension, Encode encode, Decode decode) {
  TCueAlbumOptions options;
  options.Extension = extension;
  const TCueAlbum album = LoadCueAlbum(disc.dir / "wav.cue", options);
  ASSERT_EQ(album.Tracks.size(), static_cast<size_t>(kTracks));
  std::vector<int16_t> joined;
  for (const TCueAlbumTrack& t : album.Tracks) {
    auto in = MakeTrackInput(t);
    ASSERT_EQ(encode(*in, t.OutputName), "") << t.OutputName;
    const std::vector<int16_t> pcm = decode(t.OutputName);
    EXPECT_EQ(static_cast<int64_t>(pcm.size() / 2), t.Frames) << t.OutputName << ": decoded length";
    EXPECT_NEAR(Pitch(pcm), kPitch[t.Number], kPitch[t.Number] * 0.01) << t.OutputName;
    joined.insert(joined.end(), pcm.begin(), pcm.end());
  }
  const std::vector<int16_t> reference = BytesToS16(disc.image);
  ASSERT_EQ(joined.size(), reference.size());
  for (int k = 1; k < kTracks; ++k) EXPECT_EQ(BestLag(joined, reference, kBounds[k], 40), 0) << "join before track " << k;
}

TEST(CueDisc, OggTracksDecodeToTheirExactLengthsAndJoinWithoutOffset) {
  Disc disc;
  CheckGapless(
      disc, ".OGG",
      [](TAudioInput& in, const std::string& name) {
        TVorbisOut out;
        out.SetInput(&in);
        out.SetFileName(name);
        return RunToEnd(out);
      },
      [](const std::string& name) { return DecodeOgg(name).samples; });
}

TEST(CueDisc, Mp3TracksCarryDelayAndPaddingSoDecodersGiveTheExactLengths) {
  Disc disc;
  const auto encode = [](TAudioInput& in, const std::string& name) {
    TMP3Out out;
    out.SetInput(&in);
    out.SetFileName(name);
    return RunToEnd(out);
  };
  CheckGapless(disc, ".MP3", encode, [](const std::string& name) { return Decode(name).samples; });
  // ffmpeg reads the same information frame.
  TCueAlbumOptions options;
  options.Extension = ".MP3";
  const TCueAlbum album = LoadCueAlbum(disc.dir / "wav.cue", options);
  for (const TCueAlbumTrack& t : album.Tracks) {
    const RunResult r = test::Run({"ffmpeg", "-v", "error", "-i", t.OutputName, "-f", "s16le", "-ac", "2", "-"});
    EXPECT_EQ(static_cast<int64_t>(r.out.size() / 4), t.Frames) << t.OutputName << ": ffmpeg's length";
  }
}

}  // namespace
}  // namespace qm::cue
