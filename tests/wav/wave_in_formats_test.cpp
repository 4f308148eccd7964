// SPDX-License-Identifier: GPL-3.0-or-later
// The sample codings people have, as sox and ffmpeg write them: what the
// reader delivers must be what sox decodes them to at the delivered width,
// whatever piece sizes the consumer asks for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/format_fixtures.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"
#include "readers/wave_in.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

// Uses one request size for the whole run, so two calls differ only in where the delivered bytes
// are cut.
Bytes ReadAll(TWaveIn& in, int32_t piece) { return test::ReadRun(in, {piece}); }

// Returns sample i of a little-endian buffer. One-byte samples come back as 0..255, because 8-bit
// WAV data is unsigned; wider ones are signed.
int64_t SampleAt(const Bytes& b, size_t i, int bytes) {
  if (bytes == 1) return b[i];
  int64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | b[i * bytes + k];
  // Moves the sample's sign bit to bit 63 so that the shift back copies it down. For 24 bits the
  // shift is 40, and 0xFFFFFF becomes -1.
  const int shift = 64 - 8 * bytes;
  return (v << shift) >> shift;  // sign-extended
}

TEST(WaveInFormats, EveryCodingDeliversWhatSoxDecodesInAnyPieceSizes) {
  if (!test::HaveTool("sox") || !test::HaveTool("ffmpeg")) GTEST_SKIP() << "needs sox and ffmpeg";
  TempDir dir;
  for (const test::TSampleCoding& coding : test::kSampleCodings) {
    const bool isFloat = std::string(coding.encoding) == "floating-point";
    // Of the 8-bit codings only the unsigned one is linear; the rest are companded and are
    // expected to expand to 16 bits.
    const bool isG711 = coding.bits == 8 && std::string(coding.encoding) != "unsigned-integer";
    const int delivered = isFloat ? 32 : isG711 ? 16 : coding.bits;
    for (const test::TLayout& layout : test::kLayouts) {
      const std::string what = std::string(coding.name) + " " + layout.name;
      const std::string path = dir / "in.wav";
      // 8000 Hz for 0.05 s gives the 400 frames expected of TotalSamples below.
      test::MakeToneWav(path, coding, layout, 8000, 0.05);
      const std::string ref = dir / "ref.raw";
      // -D switches off dither, whose random noise would spoil an exact comparison. The output is
      // raw, so it holds samples only and can be compared from its first byte.
      test::RunResult r = test::Run({"sox", "-D", path, "-t", "raw", "-e",
                                     delivered == 8 ? "unsigned-integer" : "signed-integer", "-b",
                                     std::to_string(delivered), ref});
      ASSERT_EQ(r.status, 0) << r.err;
      const Bytes reference = test::ReadFile(ref);

      TWaveIn in;
      in.SetFileName(path);
      in.OpenFile();
      EXPECT_NE(in.WavType(), wtUnsupported) << what;
      EXPECT_TRUE(in.FormatSupported()) << what;
      EXPECT_EQ(in.BitsPerSample(), delivered) << what;
      EXPECT_EQ(in.Channels(), layout.channels) << what;
      EXPECT_EQ(in.TotalSamples, 400) << what;
      if (layout.ffmpegLayout && !isG711) {
        EXPECT_EQ(in.ChannelMask(), 0x60Fu) << what << ": the layout ffmpeg names";
      }
      in.CloseFile();

      const Bytes whole = ReadAll(in, 1 << 20);
      // Must stop the test on a mismatch: the loop below indexes both buffers by the size of this
      // one.
      ASSERT_EQ(whole.size(), reference.size()) << what;
      const int bytes = delivered / 8;
      // Kept in 64 bits, since two 32-bit samples can differ by almost 2^32.
      int64_t worst = 0;
      for (size_t i = 0; i < whole.size() / bytes; ++i)
        worst = std::max(worst, std::abs(SampleAt(whole, i, bytes) - SampleAt(reference, i, bytes)));
      // Float scaled to 32 bits may round differently by one step.
      EXPECT_LE(worst, isFloat ? 1 : 0) << what;
      // Sizes 1, 3 and 333 cut through 16-bit samples, so a sample begun in one call has to be
      // finished in the next.
      for (int32_t piece : {1, 3, 333, 4096})
        EXPECT_TRUE(ReadAll(in, piece) == whole) << what << " in pieces of " << piece;
    }
  }
}

// Known codings whose shape no writer takes are reported as such, and the
// ones whose shape is fine are not.
TEST(WaveInFormats, ShapesOutsideTheRangesAreNotSupported) {
  struct Case {
    const char* why;
    uint16_t tag;
    int channels, rate, bits;
    bool supported;
  };
  // The limits are tested in pairs, one value on each side: 1000 and 999 Hz, 768000 and 768001 Hz,
  // 8 and 9 channels.
  const Case cases[] = {
      {"16-bit at 1000 Hz", 1, 2, 1000, 16, true},
      {"16-bit at 768000 Hz", 1, 2, 768000, 16, true},
      {"a rate below 1000 Hz", 1, 2, 999, 16, false},
      {"a rate above 768000 Hz", 1, 2, 768001, 16, false},
      {"1 Hz", 1, 1, 1, 16, false},
      {"8 channels", 1, 8, 44100, 24, true},
      {"9 channels", 1, 9, 44100, 16, false},
      {"no channels", 1, 0, 44100, 16, false},
      {"12-bit samples", 1, 2, 44100, 12, false},
      {"float of 16 bits", 3, 2, 44100, 16, false},
      {"A-law of 16 bits", 6, 1, 8000, 16, false},
      {"mu-law", 7, 1, 8000, 8, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Bytes chunks;
    test::PutId(chunks, "fmt ");
    // Size of the body that follows: four 16-bit and two 32-bit fields, 16 bytes.
    test::Put32(chunks, 16);
    test::Put16(chunks, c.tag);
    test::Put16(chunks, c.channels);
    test::Put32(chunks, c.rate);
    // Multiplies before dividing, so 12-bit stereo at 44100 Hz gives 132300 rather than losing the
    // half byte.
    test::Put32(chunks, c.rate * c.channels * c.bits / 8);
    test::Put16(chunks, c.channels * c.bits / 8);
    test::Put16(chunks, c.bits);
    test::PutId(chunks, "data");
    test::Put32(chunks, 48);
    chunks.resize(chunks.size() + 48, 0x11);
    Bytes file;
    test::PutId(file, "RIFF");
    // The RIFF size leaves out its own 8-byte header but includes the four bytes of "WAVE".
    test::Put32(file, static_cast<uint32_t>(chunks.size() + 4));
    test::PutId(file, "WAVE");
    file.insert(file.end(), chunks.begin(), chunks.end());
    test::WriteFile(dir / "a.wav", file);
    TWaveIn in;
    in.SetFileName(dir / "a.wav");
    in.OpenFile();
    // Two separate answers: WavType names the coding even when FormatSupported turns down the
    // rate, channels or width.
    EXPECT_NE(in.WavType(), wtUnsupported) << c.why << ": the coding is known";
    EXPECT_EQ(in.FormatSupported(), c.supported) << c.why;
    in.CloseFile();
  }
}

}  // namespace
}  // namespace qm
