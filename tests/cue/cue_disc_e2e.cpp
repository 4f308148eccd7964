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
#include "readers/reader_factory.h"
#include "readers/wave_in.h"
#include "tests/mp3/mp3_check.h"
#include "tests/cue/disc_fixture.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm::cue {
namespace {

using namespace test;
using namespace test_disc;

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
