// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole disc image made in code: a hidden first track and three tracks of
// tones of different pitch, with a pregap and a last track that ends off a
// CD frame, as one WAV, raw little- and big-endian, Wave64, and one file per
// track, each with its sheet.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/audio_classes.h"
#include "tests/support/audio_files.h"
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
  Bytes image;  // 16-bit stereo little-endian, the raw image

  Disc() {
    // Each track a tone of its own from phase 0, the same on both sides.
    std::vector<int16_t> samples;
    for (int k = 0; k < kTracks; ++k)
      for (int64_t i = 0; i < kBounds[k + 1] - kBounds[k]; ++i) {
        const auto v = static_cast<int16_t>(std::lround(16383 * std::sin(2 * M_PI * kPitch[k] * i / kRate)));
        samples.insert(samples.end(), {v, v});
      }
    image = S16ToBytes(samples);
    Bytes bigEndian = image;
    for (size_t i = 0; i + 1 < bigEndian.size(); i += 2) std::swap(bigEndian[i], bigEndian[i + 1]);
    WriteFile(dir / "image.wav", MakePcmWav(2, kRate, 16, image));
    WriteFile(dir / "image.bin", image);
    WriteFile(dir / "image.be", bigEndian);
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
    WriteFile(dir / "image.w64", MakeWave64({2, kRate, 16}, image));
    WriteText(dir / "w64.cue", Sheet("image.w64", "BINARY"));
    WriteText(dir / "tracks.cue",
              "PERFORMER \"Quartet\"\nTITLE \"Tones\"\nFILE \"f1.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
              "    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 00 00:02:40\nFILE \"f2.wav\" WAVE\n    INDEX 01 00:00:00\n"
              "  TRACK 03 AUDIO\nFILE \"f3.wav\" WAVE\n    INDEX 01 00:00:00\n");
  }

  Bytes Track(int k) const { return Bytes(image.begin() + kBounds[k] * 4, image.begin() + kBounds[k + 1] * 4); }
};

// Reads an input whole, in blocks of a size no reader uses.
inline Bytes ReadAll(TAudioInput& in) {
  Bytes out;
  std::vector<uint8_t> block(10002);  // not a multiple of anything the readers use
  in.StartReading();
  for (int32_t n; (n = in.ReadData(block.data(), static_cast<int32_t>(block.size()))) > 0;)
    out.insert(out.end(), block.begin(), block.begin() + n);
  in.FinishReading();
  return out;
}

// The left channel's frequency from its rising zero crossings.
inline double Pitch(const std::vector<int16_t>& stereo) {
  int crossings = 0;
  for (size_t i = 2; i < stereo.size(); i += 2)
    if (stereo[i - 2] < 0 && stereo[i] >= 0) ++crossings;
  return crossings * static_cast<double>(kRate) / (stereo.size() / 2.0);
}

}  // namespace qm::cue::test_disc
