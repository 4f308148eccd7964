// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the Ogg Vorbis tests: an in-memory PCM input of any format, a
// reader of Ogg page headers, decoding with the real tools, and a
// synchronous run of an output.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "pipeline/audio_classes.h"
#include "tests/support/fake_components.h"
#include "tests/support/test_support.h"

namespace qm::test {

// The shared memory input with the argument order these tests use.
class TPcmInput : public TMemoryInput {
 public:
  TPcmInput(Bytes data, int channels, int sampleRate, int bits = 16, int32_t piece = 1 << 30)
      : TMemoryInput(nullptr, std::move(data), piece, bits, channels, sampleRate) {}
};

// `frames` frames of white noise (a fixed sequence per seed) as 16-bit PCM.
inline Bytes NoiseS16(int channels, int frames, uint32_t seed) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  for (int16_t& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768) / 4;
  }
  return S16ToBytes(s);
}

// The header fields of one Ogg page.
struct TOggPage {
  uint8_t flags = 0;  // 1 continued packet, 2 beginning of stream, 4 end of stream
  int64_t granule = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  int packetsEnded = 0;  // packets that end on this page
  size_t bodySize = 0;
  bool Bos() const { return flags & 2; }
  bool Eos() const { return flags & 4; }
};

// Splits a file into its pages; a test failure when the capture pattern
// is not where a page must start.
inline std::vector<TOggPage> ReadOggPages(const Bytes& file) {
  std::vector<TOggPage> pages;
  size_t at = 0;
  while (at < file.size()) {
    EXPECT_TRUE(at + 27 <= file.size() && std::equal(file.begin() + at, file.begin() + at + 4, "OggS"))
        << "no page starts at byte " << at;
    if (at + 27 > file.size() || !std::equal(file.begin() + at, file.begin() + at + 4, "OggS")) break;
    TOggPage p;
    p.flags = file[at + 5];
    p.granule = static_cast<int64_t>(Get32(file, at + 6)) | (static_cast<int64_t>(Get32(file, at + 10)) << 32);
    p.serial = Get32(file, at + 14);
    p.sequence = Get32(file, at + 18);
    const int segments = file[at + 26];
    for (int i = 0; i < segments; ++i) {
      const uint8_t lace = file.at(at + 27 + i);
      p.bodySize += lace;
      if (lace < 255) ++p.packetsEnded;
    }
    at += 27 + segments + p.bodySize;
    pages.push_back(p);
  }
  return pages;
}

// Decoded PCM of a WAV file: its format and samples.
struct TPcm {
  int channels = 0;
  int sampleRate = 0;
  std::vector<int16_t> samples;
  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

inline TPcm ReadPcmWav(const std::string& path) {
  Bytes b = ReadFile(path);
  TPcm pcm;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id(b.begin() + at, b.begin() + at + 4);
    const uint32_t size = Get32(b, at + 4);
    if (id == "fmt ") {
      pcm.channels = Get16(b, at + 10);
      pcm.sampleRate = Get32(b, at + 12);
    } else if (id == "data") {
      const size_t end = std::min<size_t>(b.size(), at + 8 + size);
      pcm.samples = BytesToS16(Bytes(b.begin() + at + 8, b.begin() + end));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

// Decodes an Ogg Vorbis file with oggdec into 16-bit PCM.
inline TPcm DecodeOgg(const std::string& oggPath) {
  const std::string wav = oggPath + ".decoded.wav";
  RunResult r = Run({"oggdec", "-Q", "-o", wav, oggPath});
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadPcmWav(wav);
}

// The frames oggdec decodes from a file: the exact length, which ffmpeg's
// decoder does not always give. (Raw output: oggdec's WAV output of 7 or 8
// channels changes from run to run.)
inline size_t OggFrames(const std::string& oggPath, int channels) {
  const std::string raw = oggPath + ".frames.raw";
  RunResult r = Run({"oggdec", "-Q", "-R", "-o", raw, oggPath});
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadFile(raw).size() / (2 * static_cast<size_t>(channels));
}

// Decodes every link of a chained file: oggdec reads past the first link
// only when its input cannot seek, so the file comes through a pipe.
inline std::vector<int16_t> DecodeOggStreamed(const std::string& oggPath) {
  const std::string raw = oggPath + ".decoded.raw";
  RunResult r = Run({"sh", "-c", "exec oggdec -Q -R -o \"$1\" - < \"$0\"", oggPath, raw});
  EXPECT_EQ(r.status, 0) << r.err;
  return BytesToS16(ReadFile(raw));
}

// The lines in which ogginfo finds fault with a file (other than its
// general notes).
inline std::vector<std::string> OggInfoRemarks(const std::string& oggPath) {
  RunResult r = Run({"ogginfo", oggPath});
  std::vector<std::string> remarks;
  std::string all = r.out + r.err, line;
  for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    line = all.substr(start, end - start);
    if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos ||
        line.find("buggy") != std::string::npos)
      remarks.push_back(line);
  }
  return remarks;
}

// ogginfo's report; its notes are fine, its warnings and errors are not.
inline std::string OggInfo(const std::string& oggPath) {
  RunResult r = Run({"ogginfo", oggPath});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_EQ(all.find("WARNING"), std::string::npos) << all;
  EXPECT_EQ(all.find("ERROR"), std::string::npos) << all;
  return all;
}

// The user comments of the first stream, one "TAG=value" per entry.
inline std::vector<std::string> UserComments(const std::string& oggPath) {
  RunResult r = Run({"vorbiscomment", "-l", oggPath});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = r.out.find('\n', start)) != std::string::npos) {
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Root-mean-square of a - b over their common length, relative to the
// root-mean-square of b: 0 for identical signals, 1 for silence against b.
template <typename Sample>
double RelativeDistance(const std::vector<Sample>& a, const std::vector<Sample>& b) {
  const size_t n = std::min(a.size(), b.size());
  double diff = 0, ref = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    diff += d * d;
    ref += static_cast<double>(b[i]) * b[i];
  }
  return ref > 0 ? std::sqrt(diff / ref) : std::sqrt(diff);
}

}  // namespace qm::test
