// A whole disc image made by sox: a hidden first track and three tracks of
// tones of different pitch, with a pregap, a last track that ends off a CD
// frame, as one WAV, raw little- and big-endian, and one file per track. Every
// layout must give the same tracks, sample for sample; the writers must
// then keep each track's exact length (gapless).
#include <gtest/gtest.h>

#include <cmath>

#include "cue/cue_album.h"
#include "encoders/audio_lame.h"
#include "encoders/audio_vorbis.h"
#include "tests/mp3/mp3_check.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm::cue {
namespace {

using namespace test;

constexpr int kRate = 44100;
constexpr int64_t kCd = kRate / 75;
// Track starts in sample frames: the hidden track, then 01 at 00:01:00, 02 at
// 00:03:00 (its INDEX 00 at 00:02:40), 03 at 00:04:37, and the image's end.
constexpr int64_t kBounds[] = {0, 75 * kCd, 225 * kCd, 337 * kCd, 337 * kCd + kRate + 123};
constexpr double kPitch[] = {330, 440, 660, 880};
constexpr int kTracks = 4;

const char* const kImageSheet =
    "REM DATE 2003\nPERFORMER \"Quartet\"\nTITLE \"Tones\"\nFILE \"%s\" %s\n"
    "  TRACK 01 AUDIO\n    TITLE \"A\"\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"E\"\n    INDEX 00 00:02:40\n    INDEX 01 00:03:00\n"
    "  TRACK 03 AUDIO\n    TITLE \"A'\"\n    INDEX 01 00:04:37\n";

std::string Sheet(const char* file, const char* type) {
  char text[1024];
  std::snprintf(text, sizeof text, kImageSheet, file, type);
  return text;
}

struct Disc {
  TempDir dir;
  Bytes image;  // 16-bit stereo little-endian, as sox wrote the raw image

  Disc() {
    std::vector<std::string> concat = {"sox"};
    for (int k = 0; k < kTracks; ++k) {
      const std::string seg = dir / ("seg" + std::to_string(k) + ".wav");
      const RunResult r = Run({"sox", "-D", "-r", "44100", "-c", "2", "-n", "-b", "16", "-e", "signed", seg, "synth",
                               std::to_string(kBounds[k + 1] - kBounds[k]) + "s", "sine", std::to_string(kPitch[k]),
                               "vol", "0.5"});
      EXPECT_EQ(r.status, 0) << r.err;
      concat.push_back(seg);
    }
    concat.push_back(dir / "image.wav");
    EXPECT_EQ(Run(concat).status, 0);
    EXPECT_EQ(Run({"sox", dir / "image.wav", "-t", "raw", "-e", "signed", "-b", "16", "-L", dir / "image.bin"}).status, 0);
    EXPECT_EQ(Run({"sox", dir / "image.wav", "-t", "raw", "-e", "signed", "-b", "16", "-B", dir / "image.be"}).status, 0);
    image = ReadFile(dir / "image.bin");
    // One file per track, pregaps appended to the file before; the hidden
    // track leads the first file.
    const int64_t cuts[] = {0, kBounds[2], kBounds[3], kBounds[4]};
    for (int k = 0; k < 3; ++k)
      WriteFile(dir / ("f" + std::to_string(k + 1) + ".wav"),
                MakePcmWav(2, kRate, 16, Bytes(image.begin() + cuts[k] * 4, image.begin() + cuts[k + 1] * 4)));
    WriteText(dir / "wav.cue", Sheet("image.wav", "WAVE"));
    WriteText(dir / "bin.cue", Sheet("image.bin", "BINARY"));
    WriteText(dir / "be.cue", Sheet("image.be", "MOTOROLA"));
    WriteText(dir / "tracks.cue",
              "PERFORMER \"Quartet\"\nTITLE \"Tones\"\nFILE \"f1.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
              "    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 00 00:02:40\nFILE \"f2.wav\" WAVE\n    INDEX 01 00:00:00\n"
              "  TRACK 03 AUDIO\nFILE \"f3.wav\" WAVE\n    INDEX 01 00:00:00\n");
  }

  Bytes Track(int k) const { return Bytes(image.begin() + kBounds[k] * 4, image.begin() + kBounds[k + 1] * 4); }
};

Bytes ReadAll(TAudioInput& in) {
  Bytes out;
  std::vector<uint8_t> block(10002);  // not a multiple of anything the readers use
  in.StartReading();
  for (int32_t n; (n = in.ReadData(block.data(), static_cast<int32_t>(block.size()))) > 0;)
    out.insert(out.end(), block.begin(), block.begin() + n);
  in.FinishReading();
  return out;
}

// The left channel's frequency from its rising zero crossings.
double Pitch(const std::vector<int16_t>& stereo) {
  int crossings = 0;
  for (size_t i = 2; i < stereo.size(); i += 2)
    if (stereo[i - 2] < 0 && stereo[i] >= 0) ++crossings;
  return crossings * static_cast<double>(kRate) / (stereo.size() / 2.0);
}

TEST(CueDisc, EveryLayoutGivesTheImagesSamplesTrackByTrack) {
  Disc disc;
  for (const char* sheet : {"wav.cue", "bin.cue", "be.cue", "tracks.cue"}) {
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
