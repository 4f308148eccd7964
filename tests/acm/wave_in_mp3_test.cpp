// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveIn over WAV files that hold MPEG Layer-3 data.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/acm/mp3_fixture.h"
#include "tests/support/pcm_source.h"
#include "readers/wave_in.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

// One run in the given block sizes (cycled), until the end or `limit` bytes.
Bytes ReadRun(TWaveIn& in, std::vector<int32_t> blocks = {16384}, size_t limit = SIZE_MAX) {
  return test::ReadRun(in, blocks, limit);
}

// Each test has its own temporary folder and is skipped without ffmpeg or mpg123: ffmpeg makes the
// input, and mpg123's decode is the reference the reader is held to.
class WaveInMp3 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("ffmpeg") || !test::HaveTool("mpg123")) GTEST_SKIP() << "needs ffmpeg and mpg123";
  }
  // Numbers the files in1.wav, in2.wav and so on, so a test that loops over cases never overwrites
  // a file given to an earlier reader.
  std::string Write(const Bytes& file) {
    std::string path = dir_ / ("in" + std::to_string(++files_) + ".wav");
    test::WriteFile(path, file);
    return path;
  }
  TempDir dir_;
  int files_ = 0;
};

TEST_F(WaveInMp3, FfmpegFileDeliversWhatMpg123DecodesInAnyBlockSizes) {
  const Bytes file = test::mp3::FfmpegMp3Wav(dir_, {2, 44100, 64, 1.0});
  const Bytes reference = test::mp3::Mpg123Pcm(dir_, test::mp3::ChunkBody(file, "data"));
  ASSERT_FALSE(reference.empty());
  TWaveIn in;
  in.SetFileName(Write(file));
  // Queries on the closed reader convert the file on their own.
  EXPECT_EQ(in.BitsPerSample(), 16);
  EXPECT_EQ(in.Channels(), 2);
  EXPECT_EQ(in.SampleRate(), 44100);
  EXPECT_EQ(in.WavType(), wtACM);
  EXPECT_EQ(in.OpenCount(), 0);

  EXPECT_TRUE(ReadRun(in) == reference);
  EXPECT_EQ(in.Size, static_cast<int32_t>(reference.size())) << "exactly the decoded length, no zeros after it";
  EXPECT_EQ(in.TotalSamples, static_cast<int32_t>(reference.size() / 4));
  // Blocks of 5 and 1 bytes end in the middle of a 4-byte stereo frame, so the position has to be
  // kept in bytes. This is also a second run on the same object, which must start from the first
  // byte again.
  EXPECT_TRUE(ReadRun(in, {5, 400, 10, 300, 16384, 1}) == reference) << "odd block sizes";
  EXPECT_EQ(in.OpenCount(), 0);
}

TEST_F(WaveInMp3, StartSampleDoesNotMoveTheStart) {
  const Bytes file = test::mp3::FfmpegMp3Wav(dir_, {1, 22050, 32, 0.5});
  const Bytes reference = test::mp3::Mpg123Pcm(dir_, test::mp3::ChunkBody(file, "data"));
  TWaveIn in;
  in.SetFileName(Write(file));
  in.SetStartSample(1000);
  in.SetEndSample(3000);
  // 3000 - 1000 gives 2000 mono frames of 2 bytes, but they are frames 0 to 1999 of the decode,
  // not 1000 to 2999.
  const Bytes got = ReadRun(in);
  EXPECT_EQ(got.size(), 2000u * 2) << "the range's length, from the first frame";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin()));
}

TEST_F(WaveInMp3, LoopConvertsTheFileAgainAndRepeatsIt) {
  const Bytes file = test::mp3::FfmpegMp3Wav(dir_, {1, 22050, 32, 0.3});
  const Bytes reference = test::mp3::Mpg123Pcm(dir_, test::mp3::ChunkBody(file, "data"));
  TWaveIn in;
  in.SetFileName(Write(file));
  in.SetLoop(true);
  // A looping reader reaches no end of its own, so the limit stops it. Two and a half lengths give
  // two whole passes to compare and a third already begun.
  const Bytes got = ReadRun(in, {16384}, reference.size() * 5 / 2);
  ASSERT_GE(got.size(), reference.size() * 5 / 2);
  for (size_t pass = 0; pass < 2; ++pass)
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), got.begin() + pass * reference.size())) << pass;
}

TEST_F(WaveInMp3, DamagedOrMisdeclaredFilesGiveAudioUpToTheDamageOrNothing) {
  const test::mp3::TSignal signal{2, 44100, 64, 1.0};
  const Bytes mp3 = test::mp3::FfmpegMp3(dir_, signal, false);
  const Bytes half(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2));
  Bytes cutFile = test::mp3::WrapMp3(mp3, 2, 44100, true);
  // Removes the second half of the MP3 data and the pad byte that follows an odd length. With 1001
  // bytes, `half` has 500, so 501 + 1 bytes go and the file ends right after the 500th; the size
  // field is left as it was.
  cutFile.resize(cutFile.size() - (mp3.size() - half.size()) - (mp3.size() & 1));
  Bytes junk(4000);
  // Steps of 13 pass through every byte value, 0xFF included, but 0xFF is then followed by 0x0C,
  // whose top three bits are clear. The eleven-bit sync of an MPEG frame therefore never occurs.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 13 + 5);
  // The MP3 data is still stereo and decodable; only the format chunk claims three channels, and
  // that alone must cause the refusal.
  Bytes threeChannels = test::mp3::WrapMp3(mp3, 3, 44100, true);

  struct Case {
    Bytes file;
    TWavType type;
    Bytes expected;
    const char* why;
  };
  const Case cases[] = {
      {cutFile, wtACM, test::mp3::Mpg123Pcm(dir_, half), "file cut in the middle of the data"},
      {test::mp3::WrapMp3(junk, 2, 44100, true), wtUnsupported, {}, "no MPEG frame in the data"},
      {test::mp3::WrapMp3({}, 2, 44100, true), wtUnsupported, {}, "empty data chunk"},
      {threeChannels, wtUnsupported, {}, "three channels: no codec for that format"},
      {test::mp3::WrapMp3(mp3, 2, 44100, false), wtUnsupported, {}, "no fact chunk: not recognised"},
  };
  for (const Case& c : cases) {
    TWaveIn in;
    in.SetFileName(Write(c.file));
    Bytes got = ReadRun(in);
    EXPECT_EQ(in.WavType(), c.type) << c.why;
    EXPECT_EQ(got.size(), c.expected.size()) << c.why;
    EXPECT_TRUE(got == c.expected) << c.why;
  }
}

// A data chunk's size field as streaming writers leave it: the data runs to
// the end of the file, whatever its length.
TEST_F(WaveInMp3, StreamedDataSizesReadToTheEnd) {
  const Bytes mp3 = test::mp3::FfmpegMp3(dir_, {2, 44100, 64, 1.0}, false);
  const Bytes reference = test::mp3::Mpg123Pcm(dir_, mp3);
  ASSERT_FALSE(reference.empty());
  for (uint32_t declared : {0u, 0xFFFFFFFFu}) {
    Bytes file = test::mp3::WrapMp3(mp3, 2, 44100, true);
    // Counted back from the end of the file: the pad byte if there is one, the MP3 data, then the
    // four bytes of the size field just before it.
    const size_t sizeField = file.size() - mp3.size() - (mp3.size() & 1) - 4;
    for (int i = 0; i < 4; ++i) file[sizeField + i] = static_cast<uint8_t>(declared >> (8 * i));
    if (mp3.size() & 1) file.pop_back();  // no pad byte after data that runs to the end
    TWaveIn in;
    in.SetFileName(Write(file));
    EXPECT_TRUE(ReadRun(in) == reference) << declared;
    EXPECT_EQ(in.WavType(), wtACM) << declared;
    EXPECT_EQ(in.Size, static_cast<int64_t>(reference.size())) << declared;
  }
}

// Frames whose bytes were overwritten: silence of their length stands in
// for them, the audio before is untouched, the length stays the file's
// (as undamaged) and the report says how much was replaced.
TEST_F(WaveInMp3, DamagedFramesBecomeSilenceOfTheirLengthAndAreReported) {
  const Bytes mp3 = test::mp3::FfmpegMp3(dir_, {2, 44100, 64, 1.0}, false);
  const Bytes reference = test::mp3::Mpg123Pcm(dir_, mp3);
  ASSERT_FALSE(reference.empty());
  Bytes damaged = mp3;
  // At 64 kbit/s and 44100 Hz a frame is 208 or 209 bytes, so 300 zeros touch at least two frames
  // and wipe out at least one header wherever they start.
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2),
            damaged.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2 + 300), 0);
  ASSERT_LT(test::mp3::Mpg123Pcm(dir_, damaged).size(), reference.size()) << "the damage must cost frames";

  TWaveIn in;
  in.SetFileName(Write(test::mp3::WrapMp3(damaged, 2, 44100, true)));
  const Bytes got = ReadRun(in);
  EXPECT_EQ(in.Size, static_cast<int64_t>(reference.size()));
  ASSERT_EQ(got.size(), reference.size()) << "the declared length, silence in place of the lost frames";

  const TReadReport& report = in.ReadReport();
  constexpr int kFrameSamples = 1152;
  EXPECT_GE(report.DamagedBlocks, 1);
  EXPECT_NEAR(report.DamagedSeconds, report.DamagedBlocks * kFrameSamples / 44100.0, 1e-9);
  ASSERT_GT(report.FirstDamageSeconds, 0.2);
  // Adding 0.5 rounds to the nearest sample frame. Damage at frame 23040 is reported as 23040 /
  // 44100 seconds; multiplied back, that may fall a hair short, and plain truncation would then
  // give 23039.
  const size_t damageAt = static_cast<size_t>(report.FirstDamageSeconds * 44100 + 0.5) * 4;
  const size_t silence = static_cast<size_t>(report.DamagedBlocks) * kFrameSamples * 4;
  ASSERT_LE(damageAt + silence, got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(damageAt), reference.begin()))
      << "the audio before the damage is mpg123's";
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(damageAt),
                          got.begin() + static_cast<std::ptrdiff_t>(damageAt + silence),
                          [](uint8_t b) { return b == 0; }));
}

// Damage whose bytes hold what looks like frame headers: the library
// takes them for frames, then searches for the next one, which it must
// find however far the damage goes. Each case keeps the file's length,
// with silence for the frames lost, and reports it.
TEST_F(WaveInMp3, FalseFrameHeadersInDamageKeepTheLengthAndAreReported) {
  const Bytes mp3 = test::mp3::FfmpegMp3(dir_, {2, 44100, 64, 4.0}, false);
  const Bytes reference = test::mp3::Mpg123Pcm(dir_, mp3);
  ASSERT_FALSE(reference.empty());
  struct Case {
    const char* why;
    size_t bytes;
    // The byte at offset i of the damage, from a fixed sequence `seed`.
    uint8_t (*fill)(size_t i, uint32_t& seed);
  } cases[] = {
      {"noise: sync words in it, then more than 1 KiB with no frame", 3000,
       [](size_t, uint32_t& seed) {
         // The top byte is used because the low bits of such a generator repeat quickly; the
         // lowest merely alternates. The seed is a parameter because a lambda that converts to a
         // function pointer cannot capture.
         seed = seed * 1664525u + 1013904223u;
         return static_cast<uint8_t>(seed >> 24);
       }},
      {"headers of a 48 kHz stream every 64 bytes: no frame of this stream", 600,
       [](size_t i, uint32_t&) {
         // The filler runs from 4 to 63 and never holds 0xFF, so sync words stand only at the ten
         // offsets 0, 64, ... 576.
         static constexpr uint8_t kHeader[4] = {0xFF, 0xFB, 0x94, 0x44};
         return i % 64 < 4 ? kHeader[i % 64] : static_cast<uint8_t>(i % 64);
       }},
      {"0xFF throughout", 2000, [](size_t, uint32_t&) { return uint8_t{0xFF}; }},
      {"frames of this stream's shape at twice its rate, back to back: each stood for two", 5000,
       [](size_t i, uint32_t& seed) {
         static constexpr uint8_t kHeader[4] = {0xFF, 0xFB, 0x90, 0x44};  // 128 kbit/s, 417 bytes
         // A false frame of 417 bytes takes the room of two real ones of about 209. One block of
         // silence for each would give about 12 blocks for 5000 bytes where 24 belong, and the
         // length would come out short.
         seed = seed * 1664525u + 1013904223u;
         return i % 417 < 4 ? kHeader[i % 417] : static_cast<uint8_t>(seed >> 24);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes damaged = mp3;
    const size_t at = mp3.size() / 2;
    uint32_t seed = 12345;
    // The damage starts in the middle of about 32000 bytes (4 s at 8000 bytes per second), so the
    // longest fill, 5000 bytes, ends near 21000. A longer fill needs a longer signal, to stay
    // inside the buffer and to leave the last half second whole.
    for (size_t i = 0; i < c.bytes; ++i) damaged[at + i] = c.fill(i, seed);
    TWaveIn in;
    in.SetFileName(Write(test::mp3::WrapMp3(damaged, 2, 44100, true)));
    const Bytes got = ReadRun(in, {5, 400, 16384});
    EXPECT_EQ(got.size(), reference.size()) << "the whole length, silence in place of the lost frames";
    const TReadReport& report = in.ReadReport();
    EXPECT_GE(report.DamagedBlocks, 1);
    EXPECT_FALSE(report.EndedEarly);
    EXPECT_GT(report.FirstDamageSeconds, 1.5);
    EXPECT_LT(report.FirstDamageSeconds, 2.5);
    // Truncation may land one sample frame early, which only shortens the comparison and keeps it
    // out of the silence.
    const size_t before = static_cast<size_t>(report.FirstDamageSeconds * 44100) * 4;
    ASSERT_LE(before, got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before), reference.begin()))
        << "the audio before the damage is mpg123's";
    // 88200 bytes. The damage ends at about 2.6 s of 4, so this stretch is intact audio. One block
    // of silence too many or too few before it would shift it by 1152 sample frames, and the bytes
    // would no longer match.
    const size_t tail = 44100 / 2 * 4;
    EXPECT_TRUE(std::equal(got.end() - static_cast<std::ptrdiff_t>(tail), got.end(),
                           reference.end() - static_cast<std::ptrdiff_t>(tail)))
        << "the last half second in its place";
  }
}

}  // namespace
}  // namespace qm
