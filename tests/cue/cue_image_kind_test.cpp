// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet's word for its image (WAVE, BINARY, MOTOROLA) against what the
// image holds: a container is read by its content whatever the word, and
// only headerless files are raw CD audio.
#include <gtest/gtest.h>

#include "cue/cue_album.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm::cue {
namespace {

using namespace test;

// Wave64: 16-byte GUID identifiers and 64-bit sizes that count the chunk's
// 24-byte header; every body here is a multiple of 8 bytes, so no padding.
Bytes Wave64(int channels, int rate, const Bytes& pcm) {
  const uint8_t riffTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  auto guid = [&](Bytes& b, const char* name, const uint8_t* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(name[i]));
    for (int i = 0; i < 12; ++i) b.push_back(t[i]);
  };
  auto size64 = [](Bytes& b, uint64_t v) {
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
  };
  Bytes b;
  guid(b, "riff", riffTail);
  size64(b, 40 + 40 + 24 + pcm.size());
  guid(b, "wave", tail);
  guid(b, "fmt ", tail);
  size64(b, 24 + 16);
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(channels));
  Put32(b, static_cast<uint32_t>(rate));
  Put32(b, static_cast<uint32_t>(rate * channels * 2));
  Put16(b, static_cast<uint32_t>(channels * 2));
  Put16(b, 16);
  guid(b, "data", tail);
  size64(b, 24 + pcm.size());
  b.insert(b.end(), pcm.begin(), pcm.end());
  return b;
}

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
      {"a Wave64 image called BINARY", "img.w64", Wave64(2, 44100, audio), "BINARY", audio},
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
