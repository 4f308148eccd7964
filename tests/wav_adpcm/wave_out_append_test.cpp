// SPDX-License-Identifier: GPL-3.0-or-later
// TWaveOut in append mode: the audio goes after the existing audio, the
// header then covers all of it, and a file that cannot take the new audio
// is refused and left exactly as it was.

#include <gtest/gtest.h>

#include "tests/wav_adpcm/adpcm_fixtures.h"

namespace qm {
namespace {

using test::Bytes;
using test::Get16;
using test::Get32;
using test::TempDir;
using namespace wave_messages;

// The fixed 512 is the IMA block size: a mono block of that size holds 2 * (512 - 4) + 1 = 1017
// frames, the number the block counts below rest on. Tests that append PCM pass it too, and it
// must not show in their files.
test::TWriteOptions Append(TWavType type, int channels, int rate = 22050, int bits = 16) {
  return test::WriteOptions(type, channels, rate, 512, bits, foAppend);
}

// Takes the first buffer by value, so the caller's copy stays intact and can still be compared
// after the call.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WaveOutAppend, PcmGoesAfterTheExistingAudio) {
  TempDir dir;
  // At 4 bytes a frame the two runs are 4000 and 2800 bytes, so the joined data chunk must say
  // 6800.
  Bytes first = test::SineS16(2, 22050, 1000), second = test::SineS16(2, 22050, 700, 0.2);
  test::WriteFile(dir / "a.wav", test::MakePcmWav(2, 22050, 16, first));
  // The existing file decides the coding: asking for IMA ADPCM writes PCM.
  EXPECT_EQ(test::WriteWithWaveOut(dir / "a.wav", second, Append(wtDVIADPCM, 2)), "");
  // Comparing the whole file checks the header sizes and the seam at once: the result must equal a
  // file written in one go.
  EXPECT_EQ(test::ReadFile(dir / "a.wav"), test::MakePcmWav(2, 22050, 16, Concat(first, second)));
}

TEST(WaveOutAppend, PadByteAfterOddPcmDataIsWrittenOver) {
  TempDir dir;
  Bytes first(101, 0x90), second(50, 0x70);
  // The header takes 44 bytes, so the 101 samples end at offset 145, where the pad byte goes. The
  // new audio has to start at that same offset: starting after the pad would put a stray sample
  // between the runs and shift the rest by one.
  Bytes file = test::MakePcmWav(1, 8000, 8, first);
  file.push_back(0);  // the pad byte of the odd-sized data chunk
  test::WriteFile(dir / "a.wav", file);
  EXPECT_EQ(test::WriteWithWaveOut(dir / "a.wav", second, Append(wtPCM, 1, 8000, 8)), "");
  EXPECT_EQ(test::ReadFile(dir / "a.wav"), test::MakePcmWav(1, 8000, 8, Concat(first, second)));
}

TEST(WaveOutAppend, BlockSizeComesFromTheExistingFile) {
  TempDir dir;
  test::WriteFile(dir / "a.wav", test::MakePcmWav(2, 22050, 16, test::SineS16(2, 22050, 10)));
  TComponent owner;
  // The components get the owner in their constructors and are not deleted here, so the owner is
  // declared before them.
  auto* in = new test::TMemoryInput(&owner, test::SineS16(2, 22050, 10), 3000, 16, 2, 22050);
  auto* out = new TWaveOut(&owner);
  out->SetInput(in);
  out->SetFileName(dir / "a.wav");
  out->SetFileMode(foAppend);
  test::RunToIdle(*out);
  // No block size or coding is set on the writer, so these values can come only from the file it
  // opened: 2 channels of 2 bytes make 4.
  EXPECT_EQ(out->BlockSize(), 4);
  EXPECT_EQ(out->WavType(), wtPCM);
  // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header make 44; the data size is
  // the last 4 of these, at 40.
  EXPECT_EQ(out->DataStart, 44);
  EXPECT_EQ(out->DataSizeOffset, 40);
}

// Two IMA runs: every block of the first is played whole, its padding
// included, so the fact count is the first run's blocks times the samples
// per block plus the frames of the second run.
TEST(WaveOutAppend, ImaAdpcmGoesAfterTheExistingBlocks) {
  TempDir dir;
  std::vector<int16_t> first = test::TestSignal(1, 22050, 1400), second = test::TestSignal(1, 22050, 1000);
  // The same append options serve both writes: the first finds no file and creates it, the second
  // extends it.
  test::TWriteOptions o = Append(wtDVIADPCM, 1);
  ASSERT_EQ(test::WriteWithWaveOut(dir / "a.wav", test::S16ToBytes(first), o), "");
  ASSERT_EQ(test::WriteWithWaveOut(dir / "a.wav", test::S16ToBytes(second), o), "");
  Bytes f = test::ReadFile(dir / "a.wav");
  // 1400 frames need two blocks of 1017 and 1000 frames need one. The 60 bytes are the IMA header,
  // longer than the PCM one by 4 bytes of fmt extension and a 12-byte fact chunk.
  ASSERT_EQ(f.size(), 60u + 3 * 512);
  EXPECT_EQ(Get32(f, 4), f.size() - 8);
  EXPECT_EQ(Get32(f, 48), 2 * 1017u + 1000);
  EXPECT_EQ(Get32(f, 56), 3 * 512u);

  TWaveIn whole, alone;
  whole.SetFileName(dir / "a.wav");
  std::vector<int16_t> got = test::ReadAllS16(whole);
  ASSERT_EQ(got.size(), 2 * 1017u + 1000);
  ASSERT_EQ(test::WriteWithWaveOut(dir / "b.wav", test::S16ToBytes(second), o), "");
  alone.SetFileName(dir / "b.wav");
  std::vector<int16_t> secondAlone = test::ReadAllS16(alone);
  // The appended block decodes as the same audio written alone would.
  EXPECT_EQ(std::vector<int16_t>(got.begin() + 2034, got.end()), secondAlone);
  if (test::HaveTool("sox")) {
    // sox delivers whole blocks, the padding of the last one included, so it gives 3051 samples
    // where the fact count says 3034.
    EXPECT_EQ(test::DecodeWithSox(dir / "a.wav").size(), 3 * 1017u);
  }
}

TEST(WaveOutAppend, CutShortImaBlockIsCompletedBeforeTheNewBlocks) {
  TempDir dir;
  test::TWriteOptions o = Append(wtDVIADPCM, 1);
  ASSERT_EQ(test::WriteWithWaveOut(dir / "a.wav", test::SineS16(1, 22050, 1017), o), "");
  Bytes f = test::ReadFile(dir / "a.wav");
  // Leaves 412 of the block's 512 bytes, while the header still claims the full block.
  f.resize(f.size() - 100);
  test::WriteFile(dir / "a.wav", f);
  ASSERT_EQ(test::WriteWithWaveOut(dir / "a.wav", test::SineS16(1, 22050, 10), o), "");
  f = test::ReadFile(dir / "a.wav");
  // A new block must start at a multiple of 512 after the header, or a reader would split the data
  // at the wrong places. The cut block therefore grows back to full size first, and the fact count
  // takes it as 1017 whole frames.
  EXPECT_EQ(f.size(), 60u + 2 * 512);
  EXPECT_EQ(Get32(f, 48), 1017u + 10);
}

TEST(WaveOutAppend, MissingOrEmptyFileGetsAWholeNewFile) {
  for (TWavType type : {wtPCM, wtDVIADPCM}) {
    for (bool empty : {false, true}) {
      TempDir dir;
      // A file of zero bytes has no header to take a format from, so it must be treated like a
      // missing one and not refused.
      if (empty) test::WriteFile(dir / "a.wav", {});
      Bytes pcm = test::SineS16(1, 22050, 2000);
      ASSERT_EQ(test::WriteWithWaveOut(dir / "a.wav", pcm, Append(type, 1)), "");
      Bytes f = test::ReadFile(dir / "a.wav");
      if (type == wtPCM) {
        EXPECT_EQ(f, test::MakePcmWav(1, 22050, 16, pcm));
      } else {
        EXPECT_EQ(Get32(f, 48), 2000u);
        EXPECT_EQ(Get32(f, 56), f.size() - 60);
      }
    }
  }
}

TEST(WaveOutAppend, FileThatCannotTakeTheAudioIsLeftAsItWas) {
  const Bytes pcm16 = test::MakePcmWav(2, 22050, 16, test::SineS16(2, 22050, 100));
  Bytes imaFile;
  {
    TempDir dir;
    test::WriteWithWaveOut(dir / "i.wav", test::SineS16(2, 22050, 100), Append(wtDVIADPCM, 2));
    // The bytes are kept in memory because the directory object ends with this block.
    imaFile = test::ReadFile(dir / "i.wav");
  }
  Bytes listAfterData = pcm16;
  test::PutId(listAfterData, "LIST");
  test::Put32(listAfterData, 4);
  test::PutId(listAfterData, "INFO");
  Bytes msFile = test::MakeAdpcmWav(test::Ms(1, 8000, 256, 500, test::StandardMSCoefficients()), 500, Bytes(256, 0));
  Bytes floatFile = pcm16;
  // Offset 20 is the low byte of the format tag, and tag 3 means floating-point samples. The rest
  // of the header still matches the request, so the tag alone must cause the refusal.
  floatFile[20] = 3;
  struct Case {
    const char* why;
    Bytes file;
    test::TWriteOptions options;
    const char* message;
  };
  // The IMA rows ask for wtPCM and are still judged against the file's own coding: 8-bit input
  // gets the encoder's message there, where a PCM file reports a different format.
  const Case cases[] = {
      {"PCM, other sample rate", pcm16, Append(wtPCM, 2, 44100), kCannotAppendDifferentFormat},
      {"PCM, other width", pcm16, Append(wtPCM, 2, 22050, 8), kCannotAppendDifferentFormat},
      {"PCM, other channel count", pcm16, Append(wtPCM, 1), kCannotAppendDifferentFormat},
      {"IMA, other sample rate", imaFile, Append(wtPCM, 2, 8000), kCannotAppendDifferentFormat},
      {"IMA, other channel count", imaFile, Append(wtPCM, 1), kCannotAppendDifferentFormat},
      {"IMA, 8-bit input", imaFile, Append(wtPCM, 2, 22050, 8), kCannotEncode8Bit},
      {"Microsoft ADPCM", msFile, Append(wtPCM, 1, 8000), kCannotAppendToFile},
      {"floating-point samples", floatFile, Append(wtPCM, 2), kCannotAppendToFile},
      {"not a WAV file", Bytes(300, 'x'), Append(wtPCM, 2), kCannotAppendToFile},
      // Audio appended after the LIST chunk would make it part of the audio.
      {"a chunk after the data", listAfterData, Append(wtPCM, 2), kCannotAppendToFile},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::WriteFile(dir / "a.wav", c.file);
    // 500 frames in the format of the request, for example 2 * 2 * 500 = 2000 bytes for 16-bit
    // stereo, so there is real audio to refuse.
    Bytes pcm(c.options.bits / 8 * c.options.channels * 500, 0x11);
    EXPECT_EQ(test::WriteWithWaveOut(dir / "a.wav", pcm, c.options), c.message) << c.why;
    // The message alone is not enough: a header rewritten before the refusal would show up here.
    EXPECT_EQ(test::ReadFile(dir / "a.wav"), c.file) << c.why;
  }
}

}  // namespace
}  // namespace qm
