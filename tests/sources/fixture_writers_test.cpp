// SPDX-License-Identifier: GPL-3.0-or-later
// The files the reader tests make in code, checked once by the real tools:
// ffmpeg decodes each to exactly the samples it was made from, ffprobe and
// sox read the same shape from its header, and flac checks its FLAC files
// against their own MD5.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

// ffmpeg's raw format and codec that give back WAV-layout bytes.
std::pair<std::string, std::string> RawFormat(const TAudioShape& shape) {
  switch (shape.coding) {
    case TCoding::MuLaw: return {"mulaw", "copy"};  // the codes as stored
    case TCoding::ALaw: return {"alaw", "copy"};
    case TCoding::Float: return shape.bits == 64 ? std::pair{"f64le", "pcm_f64le"} : std::pair{"f32le", "pcm_f32le"};
    case TCoding::Pcm: break;
  }
  const std::string f = shape.bits == 8 ? "u8" : "s" + std::to_string(shape.bits) + "le";
  return {f, "pcm_" + f};
}

TEST(FixtureWriters, RealToolsReadEveryFileAsMade) {
  for (const char* tool : {"ffmpeg", "ffprobe", "sox", "flac"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  using enum TContainer;
  struct Case {
    const char* what;
    TAudioShape shape;
    TContainer kind;
    const char* name;
  };
  using enum TCoding;
  const std::vector<Case> cases = {
      {"WAV, extensible 5.1", {6, 48000, 24, Pcm}, Wav, "a.wav"},
      {"RF64", {2, 44100, 16, Pcm}, Rf64, "b.wav"},
      {"Wave64 16-bit", {2, 44100, 16, Pcm}, Wave64, "c.w64"},
      {"Wave64 floats", {1, 22050, 32, Float}, Wave64, "d.w64"},
      {"AIFF 8-bit", {1, 8000, 8, Pcm}, Aiff, "e.aiff"},
      {"AIFF 24-bit 5.1 at 96 kHz", {6, 96000, 24, Pcm}, Aiff, "f.aiff"},
      {"AIFF 32-bit at 11025 Hz", {2, 11025, 32, Pcm}, Aiff, "g.aiff"},
      {"AIFF-C NONE", {2, 44100, 16, Pcm}, Aifc, "h.aifc"},
      {"AIFF-C sowt", {2, 44100, 16, Pcm}, AifcSowt, "i.aifc"},
      {"AIFF-C fl32", {2, 44100, 32, Float}, Aifc, "j.aifc"},
      {"AIFF-C fl64", {1, 44100, 64, Float}, Aifc, "k.aifc"},
      {"AIFF-C ulaw", {1, 8000, 8, MuLaw}, Aifc, "l.aifc"},
      {"AIFF-C alaw", {2, 8000, 8, ALaw}, Aifc, "m.aifc"},
      {"FLAC 16-bit", {2, 44100, 16, Pcm}, Flac, "n.flac"},
      {"FLAC 24-bit 5.1", {6, 48000, 24, Pcm}, Flac, "o.flac"},
      {"FLAC 8-bit", {1, 22050, 8, Pcm}, Flac, "p.flac"},
      {"Ogg FLAC", {2, 44100, 16, Pcm}, OggFlac, "q.oga"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes audio = ToneBytes(c.shape, 4411);
    const std::string path = dir / c.name;
    WriteAudioFile(path, c.kind, c.shape, audio);

    const auto [format, codec] = RawFormat(c.shape);
    const RunResult decoded = test::Run({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", format, "-c:a", codec, dir / "raw"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(ReadFile(dir / "raw") == audio) << "ffmpeg decodes other samples";

    const RunResult probe = test::Run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of",
                                 "default=noprint_wrappers=1", path});
    EXPECT_EQ(probe.out, "sample_rate=" + std::to_string(c.shape.rate) + "\nchannels=" + std::to_string(c.shape.channels) + "\n");

    if (c.kind == Flac || c.kind == OggFlac) {
      const RunResult tested = test::Run({"flac", "-t", "-s", path});
      EXPECT_EQ(tested.status, 0) << "flac -t: " << tested.err;
    } else if (c.kind != Rf64 && c.shape.coding != TCoding::MuLaw && c.shape.coding != TCoding::ALaw) {
      // sox reads no RF64 and no G.711 in AIFF-C.
      // sox counts Wave64's pad bytes as samples: its count is checked on
      // the other containers only.
      std::string want = std::to_string(c.shape.rate) + " " + std::to_string(c.shape.channels);
      std::string got;
      for (const char* what : {"-r", "-c", "-s"}) {
        if (c.kind == Wave64 && what == std::string("-s")) continue;
        const RunResult info = test::Run({"sox", "--i", what, path});
        got += (got.empty() ? "" : " ") + info.out.substr(0, info.out.find('\n'));
      }
      if (c.kind != Wave64) want += " 4411";
      EXPECT_EQ(got, want) << "sox --i: rate, channels, frames";
    }
  }
}

}  // namespace
}  // namespace qm
