// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looks at MP3 files the way users' tools do: decoded by mpg123 (messages
// included), described by ffprobe, and the ID3v1 tag read from the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qm::test {

struct TDecoded {
  int status = -1;
  std::string messages;          // what mpg123 said that was not progress
  int channels = 0, rate = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Decodes with mpg123 into a WAV file, gapless as players do. Warnings and
// notes about the stream (bad headers, resyncs, a wrong length in the
// information frame, data after the announced end) land in `messages`.
inline TDecoded Decode(const std::string& mp3) {
  TDecoded d;
  TempDir dir;
  RunResult r = Run({"mpg123", "-w", dir / "out.wav", mp3});
  d.status = r.status;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    for (const char* word : {"Warning", "Note:", "rror", "Illegal", "Frankenstein", "Did not find"})
      if (line.find(word) != std::string::npos) {
        d.messages += line + "\n";
        break;
      }
  if (!Exists(dir / "out.wav")) return d;
  Bytes wav = ReadFile(dir / "out.wav");
  // Walk the chunks: fmt gives the layout, data the samples.
  for (size_t at = 12; at + 8 <= wav.size();) {
    std::string id(wav.begin() + at, wav.begin() + at + 4);
    size_t size = Get32(wav, at + 4);
    if (id == "fmt ") {
      d.channels = static_cast<int>(Get16(wav, at + 10));
      d.rate = static_cast<int>(Get32(wav, at + 12));
    } else if (id == "data") {
      size = std::min(size, wav.size() - at - 8);
      d.samples = BytesToS16(Bytes(wav.begin() + at + 8, wav.begin() + at + 8 + size));
    }
    at += 8 + size + (size & 1);
  }
  return d;
}

struct TStreamInfo {
  int rate = 0, channels = 0, bitRate = 0;
};

// The first audio stream as ffprobe sees it.
inline TStreamInfo Probe(const std::string& mp3) {
  RunResult r = Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=sample_rate,channels,bit_rate", "-of", "default=nw=1", mp3});
  EXPECT_EQ(r.status, 0) << r.err;
  TStreamInfo info;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    int v = value.empty() || value == "N/A" ? 0 : std::stoi(value);
    if (key == "sample_rate") info.rate = v;
    if (key == "channels") info.channels = v;
    if (key == "bit_rate") info.bitRate = v;
  }
  return info;
}

struct TId3v1 {
  bool present = false;
  std::string title, artist, album, year, comment;
};

// The 128-byte tag at the end of the file, fields without their padding.
inline TId3v1 ReadId3v1(const Bytes& file) {
  TId3v1 tag;
  if (file.size() < 128) return tag;
  const uint8_t* t = file.data() + file.size() - 128;
  if (std::memcmp(t, "TAG", 3) != 0) return tag;
  auto field = [&](size_t at, size_t len) {
    std::string s(reinterpret_cast<const char*>(t + at), len);
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  tag.present = true;
  tag.title = field(3, 30);
  tag.artist = field(33, 30);
  tag.album = field(63, 30);
  tag.year = field(93, 4);
  tag.comment = field(97, 28);  // ID3v1.1: the last two bytes hold the track
  return tag;
}

inline bool HaveMp3Tools() { return HaveTool("mpg123") && HaveTool("ffprobe"); }

}  // namespace qm::test
