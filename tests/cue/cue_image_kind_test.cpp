// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet's word for its image (WAVE, BINARY, MOTOROLA) against what the
// image holds: a container is read by its content whatever the word, and
// only headerless files are raw CD audio.
#include <gtest/gtest.h>

#include "cue/cue_album.h"
#include "tests/support/audio_files.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm::cue {
namespace {

using namespace test;

TEST(CueImageKind, ContainersAreReadByContentWhateverTheSheetCallsThem) {
  const Bytes audio = SineS16(2, 44100, 44100);
  struct Case {
    const char* why;
    const char* name;
    Bytes file;
    const char* word;
    Bytes expected;
  };
  const Case cases[] = {
      {"a Wave64 image called BINARY", "img.w64", MakeWave64({2, 44100, 16}, audio), "BINARY", audio},
      {"a WAV image called MOTOROLA", "img.wav", MakePcmWav(2, 44100, 16, audio), "MOTOROLA", audio},
      {"headerless samples called BINARY", "img.bin", audio, "BINARY", audio},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / c.name, c.file);
    WriteText(dir / "disc.cue", std::string("FILE \"") + c.name + "\" " + c.word + "\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
    const TCueAlbum album = LoadCueAlbum(dir / "disc.cue");
    ASSERT_EQ(album.Tracks.size(), 1u) << c.why;
    EXPECT_EQ(album.Tracks[0].Frames, 44100) << c.why;
    auto in = MakeTrackInput(album.Tracks[0]);
    EXPECT_TRUE(ReadRun(*in, kOddSizes) == c.expected) << c.why;
  }
}

}  // namespace
}  // namespace qm::cue
