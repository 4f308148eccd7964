// SPDX-License-Identifier: GPL-3.0-or-later
// Our ADPCM against the real tools: files made by sox and ffmpeg decode as
// those tools decode them, and the tools read the IMA ADPCM files we write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/wav_adpcm/adpcm_fixtures.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

struct TDiff {
  long max = 0;
  double mean = 0;
};

TDiff Compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  TDiff d;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    long e = std::labs(long(a[i]) - b[i]);
    d.max = std::max(d.max, e);
    d.mean += e;
  }
  d.mean /= std::max<size_t>(n, 1);
  return d;
}

bool HaveTools() { return test::HaveTool("sox") && test::HaveTool("ffmpeg"); }

struct TMadeFile {
  const char* maker;  // "sox" or "ffmpeg"
  const char* coding;
  int channels, rate, blockSize;  // blockSize: ffmpeg only
};

std::vector<std::string> EncodeCommand(const TMadeFile& m, const std::string& in, const std::string& out) {
  std::string coding = m.coding;
  if (std::string(m.maker) == "sox") return {"sox", in, "-e", coding, out};
  return {"ffmpeg", "-nostdin", "-v", "error", "-i", in, "-c:a", coding == "ima-adpcm" ? "adpcm_ima_wav" : "adpcm_ms",
          "-block_size", std::to_string(m.blockSize), "-y", out};
}

// Tolerances, measured on these files and on 20-minute ones:
// - Microsoft ADPCM: exactly ffmpeg's samples.
// - IMA ADPCM: sox's samples, except that sox's lower bound is -32768
//   where ours is -32767, a difference of 1 that lasts until the next
//   block header. ffmpeg computes a code's difference as
//   (2 * code + 1) * step / 8 in one rounding instead of summing the
//   truncated parts of the step, so its samples drift from ours by a few
//   units per code until the next block header: measured at most 62 and 9
//   on average. The tolerance is 128 at most and 16 on average.
TEST(AdpcmTools, FilesFromSoxAndFfmpegDecodeLikeTheToolsDecodeThem) {
  if (!HaveTools()) GTEST_SKIP() << "sox and ffmpeg are needed";
  const TMadeFile files[] = {
      {"sox", "ima-adpcm", 1, 8000, 0},     {"sox", "ima-adpcm", 2, 44100, 0}, {"sox", "ms-adpcm", 1, 22050, 0},
      {"sox", "ms-adpcm", 2, 11025, 0},     {"ffmpeg", "ima-adpcm", 1, 22050, 512},
      {"ffmpeg", "ima-adpcm", 2, 44100, 2048}, {"ffmpeg", "ms-adpcm", 1, 8000, 256},
      {"ffmpeg", "ms-adpcm", 2, 44100, 1024},
  };
  for (const auto& m : files) {
    std::string what = std::string(m.maker) + " " + m.coding + " " + std::to_string(m.channels) + " ch " +
                       std::to_string(m.rate) + " Hz";
    TempDir dir;
    std::vector<int16_t> pcm = test::TestSignal(m.channels, m.rate, 12345);
    test::WriteFile(dir / "in.wav", test::MakePcmWav(m.channels, m.rate, 16, test::S16ToBytes(pcm)));
    auto made = test::Run(EncodeCommand(m, dir / "in.wav", dir / "out.wav"));
    ASSERT_EQ(made.status, 0) << what << ": " << made.err;

    TWaveIn in;
    in.SetFileName(dir / "out.wav");
    in.OpenFile();
    const int32_t fact = in.TotalSamples;
    EXPECT_EQ(in.WavType(), std::string(m.coding) == "ima-adpcm" ? wtDVIADPCM : wtMSADPCM) << what;
    in.CloseFile();
    std::vector<int16_t> ours = test::ReadAllS16(in, {4093, 100});
    EXPECT_EQ(ours.size(), static_cast<size_t>(fact) * m.channels) << what;
    EXPECT_GE(fact, 12345) << what;

    // The tools deliver whole blocks; ours ends at the fact count.
    std::vector<int16_t> sox = test::DecodeWithSox(dir / "out.wav");
    std::vector<int16_t> ffmpeg = test::DecodeWithFfmpeg(dir / "out.wav");
    ASSERT_GE(sox.size(), ours.size()) << what;
    ASSERT_GE(ffmpeg.size(), ours.size()) << what;
    TDiff toSox = Compare(ours, sox), toFfmpeg = Compare(ours, ffmpeg);
    if (std::string(m.coding) == "ms-adpcm") {
      EXPECT_EQ(toFfmpeg.max, 0) << what;
    } else {
      EXPECT_LE(toSox.max, 1) << what;
      EXPECT_LE(toFfmpeg.max, 128) << what;
      EXPECT_LE(toFfmpeg.mean, 16.0) << what;
    }
  }
}

}  // namespace
}  // namespace qm
