// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MP3 fixtures made by real tools: ffmpeg encodes a two-tone signal, mpg123
// decodes the reference PCM, and WAV files holding MP3 data are written
// either by ffmpeg itself or around ffmpeg's MP3 data.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace qm::test::mp3 {

// What ffmpeg encodes: a different tone per channel, so swapped or mixed
// channels show.
struct TSignal {
  int channels = 2;
  int sampleRate = 44100;
  int kbps = 64;
  double seconds = 1.0;
};

inline std::string Source(const TSignal& s) {
  std::string expr = s.channels == 1 ? "0.5*sin(440*2*PI*t)" : "0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t)";
  return "aevalsrc=" + expr + ":s=" + std::to_string(s.sampleRate) + ":d=" + std::to_string(s.seconds);
}

inline void RunFfmpeg(const std::vector<std::string>& tail) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), tail.begin(), tail.end());
  RunResult r = Run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

// A WAV file holding MP3 data, written by ffmpeg (fmt, fact, LIST, data).
inline Bytes FfmpegMp3Wav(const TempDir& dir, const TSignal& s) {
  std::string path = dir / "ffmpeg_mp3.wav";
  RunFfmpeg({"-f", "lavfi", "-i", Source(s), "-c:a", "libmp3lame", "-b:a", std::to_string(s.kbps) + "k",
             "-f", "wav", path});
  return ReadFile(path);
}

// Bare MP3 frames; with `infoFrame` the stream starts with an information
// frame announcing encoder delay and padding, which decoders trim.
inline Bytes FfmpegMp3(const TempDir& dir, const TSignal& s, bool infoFrame) {
  std::string path = dir / "ffmpeg.mp3";
  RunFfmpeg({"-f", "lavfi", "-i", Source(s), "-c:a", "libmp3lame", "-b:a", std::to_string(s.kbps) + "k",
             "-id3v2_version", "0", "-write_xing", infoFrame ? "1" : "0", "-f", "mp3", path});
  return ReadFile(path);
}

// The body of the first chunk `id` of a RIFF file (empty when absent).
inline Bytes ChunkBody(const Bytes& riff, const char (&id)[5]) {
  for (size_t at = 12; at + 8 <= riff.size();) {
    uint32_t size = Get32(riff, at + 4);
    if (std::equal(id, id + 4, riff.begin() + static_cast<std::ptrdiff_t>(at))) {
      size_t end = std::min(riff.size(), at + 8 + size);
      return Bytes(riff.begin() + static_cast<std::ptrdiff_t>(at + 8), riff.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// The PCM that `mpg123 -w` decodes from `mp3` (empty when it decodes none).
inline Bytes Mpg123Pcm(const TempDir& dir, const Bytes& mp3) {
  std::string in = dir / "reference.mp3", out = dir / "reference.wav";
  WriteFile(in, mp3);
  RunResult r = Run({"mpg123", "-q", "-w", out, in});
  if (r.status != 0 || !Exists(out)) return {};
  return ChunkBody(ReadFile(out), "data");
}

// A WAV file around `mp3`: fmt (format tag 85 and its 12 codec bytes),
// optionally fact, then data with its pad byte.
inline Bytes WrapMp3(const Bytes& mp3, int channels, int sampleRate, bool withFact) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, 0);
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, 30);
  Put16(b, 85);
  Put16(b, channels);
  Put32(b, sampleRate);
  Put32(b, 8000);   // average bytes per second
  Put16(b, 1);      // block alignment
  Put16(b, 0);      // bits per sample
  Put16(b, 12);     // codec bytes that follow
  Put16(b, 1);      // id
  Put32(b, 2);      // flags
  Put16(b, 209);    // block size
  Put16(b, 1);      // frames per block
  Put16(b, 1393);   // codec delay
  if (withFact) {
    PutId(b, "fact");
    Put32(b, 4);
    Put32(b, 0);
  }
  PutId(b, "data");
  Put32(b, static_cast<uint32_t>(mp3.size()));
  b.insert(b.end(), mp3.begin(), mp3.end());
  if (mp3.size() & 1) b.push_back(0);
  uint32_t riffSize = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  return b;
}

}  // namespace qm::test::mp3
