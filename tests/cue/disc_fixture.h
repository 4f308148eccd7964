// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole disc image made by sox: a hidden first track and three tracks of
// tones of different pitch, with a pregap and a last track that ends off a
// CD frame, as one WAV, raw little- and big-endian, and one file per track,
// each with its sheet.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qm::cue::test_disc {

using namespace qm::test;

inline constexpr int kRate = 44100;
inline constexpr int64_t kCd = kRate / 75;
// Track starts in sample frames: the hidden track, then 01 at 00:01:00, 02 at
// 00:03:00 (its INDEX 00 at 00:02:40), 03 at 00:04:37, and the image's end.
inline constexpr int64_t kBounds[] = {0, 75 * kCd, 225 * kCd, 337 * kCd, 337 * kCd + kRate + 123};
inline constexpr double kPitch[] = {330, 440, 660, 880};
inline constexpr int kTracks = 4;

inline constexpr const char* kImageSheet =
    "REM DATE 2003\nPERFORMER \"Quartet\"\nTITLE \"Tones\"\nFILE \"%s\" %s\n"
    "  TRACK 01 AUDIO\n    TITLE \"A\"\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"E\"\n    INDEX 00 00:02:40\n    INDEX 01 00:03:00\n"
    "  TRACK 03 AUDIO\n    TITLE \"A'\"\n    INDEX 01 00:04:37\n";

inline std::string Sheet(const char* file, const char* type) {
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
    // Rippers call any image BINARY; a Wave64 one is still read as Wave64.
    EXPECT_EQ(Run({"sox", dir / "image.wav", dir / "image.w64"}).status, 0);
    WriteText(dir / "w64.cue", Sheet("image.w64", "BINARY"));
    WriteText(dir / "tracks.cue",
              "PERFORMER \"Quartet\"\nTITLE \"Tones\"\nFILE \"f1.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
              "    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 00 00:02:40\nFILE \"f2.wav\" WAVE\n    INDEX 01 00:00:00\n"
              "  TRACK 03 AUDIO\nFILE \"f3.wav\" WAVE\n    INDEX 01 00:00:00\n");
  }

  Bytes Track(int k) const { return Bytes(image.begin() + kBounds[k] * 4, image.begin() + kBounds[k + 1] * 4); }
};

// The left channel's frequency from its rising zero crossings.
inline double Pitch(const std::vector<int16_t>& stereo) {
  int crossings = 0;
  for (size_t i = 2; i < stereo.size(); i += 2)
    if (stereo[i - 2] < 0 && stereo[i] >= 0) ++crossings;
  return crossings * static_cast<double>(kRate) / (stereo.size() / 2.0);
}

}  // namespace qm::cue::test_disc
