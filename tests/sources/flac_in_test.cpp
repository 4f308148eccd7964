// SPDX-License-Identifier: GPL-3.0-or-later
// The FLAC reader's own paths: damage and checksums, a file cut short, a
// run that starts inside the file, the file's comments; and standard input,
// read in order, for the sources that come through a pipe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "readers/flac_in.h"
#include "readers/reader_factory.h"
#include "tests/support/audio_files.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"
#include "readers/wave_in.h"

namespace qm {
namespace {

using namespace test;

class FlacIn : public testing::Test {
 protected:
  void SetUp() override {
    // Two seconds of 16-bit stereo, as WAV and as FLAC.
    WriteFile(wav, MakeWav(kShape, ToneBytes(kShape, 88200)));
    WriteFlac(flac, kShape, ToneBytes(kShape, 88200));
    TComponent owner;
    auto* in = new TWaveIn(&owner);
    in->SetFileName(wav);
    audio = ReadRun(*in);
  }
  static constexpr TAudioShape kShape{2, 44100, 16};
  struct TResult {
    Bytes pcm;
    int64_t size = 0;
    TReadReport report;
  };
  TResult Read(const std::string& path, int64_t startSample = 0) {
    TComponent owner;
    auto* in = new TFlacIn(&owner);
    in->SetFileName(path);
    in->SetStartSample(startSample);
    TResult r;
    in->SampleRate();  // a format query reads the header, and with it the size
    r.size = in->Size;
    r.pcm = ReadRun(*in, kOddSizes);
    r.report = in->ReadReport();
    return r;
  }
  TempDir dir;
  std::string wav = dir / "tone.wav", flac = dir / "tone.flac";
  Bytes audio;
};

TEST_F(FlacIn, DeliversTheWholeFileAndChecksIt) {
  const TResult r = Read(flac);
  EXPECT_EQ(r.size, static_cast<int64_t>(audio.size()));
  EXPECT_TRUE(r.pcm == audio);
  EXPECT_EQ(r.report.DamagedBlocks, 0);
  EXPECT_FALSE(r.report.ChecksumFailed);
  EXPECT_FALSE(r.report.EndedEarly);
}

// Bytes overwritten inside the audio: the frames they hit become silence
// of their length, the rest is the file's audio in its place, and the run
// keeps the announced length.
TEST_F(FlacIn, DamagedFramesBecomeSilenceOfTheirLength) {
  Bytes bytes = ReadFile(flac);
  const size_t at = bytes.size() * 6 / 10;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 300), 0x55);
  WriteFile(dir / "damaged.flac", bytes);
  const TResult r = Read(dir / "damaged.flac");
  ASSERT_EQ(r.pcm.size(), audio.size()) << "the length the file announces";
  EXPECT_GE(r.report.DamagedBlocks, 1);
  EXPECT_GT(r.report.FirstDamageSeconds, 0.8);
  EXPECT_LT(r.report.FirstDamageSeconds, 1.6);
  EXPECT_GT(r.report.DamagedSeconds, 0);
  EXPECT_FALSE(r.report.EndedEarly);
  // Before and after the damage the audio is the file's, in place.
  const size_t head = static_cast<size_t>(0.5 * 44100) * 4, tail = static_cast<size_t>(0.2 * 44100) * 4;
  EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(head), r.pcm.begin()));
  EXPECT_TRUE(std::equal(audio.end() - static_cast<std::ptrdiff_t>(tail), audio.end(), r.pcm.end() - static_cast<std::ptrdiff_t>(tail)));
  // Somewhere in between, a run of silence.
  size_t zeros = 0, longest = 0;
  for (size_t i = 0; i + 4 <= r.pcm.size(); i += 4) {
    const bool silent = r.pcm[i] == 0 && r.pcm[i + 1] == 0 && r.pcm[i + 2] == 0 && r.pcm[i + 3] == 0;
    zeros = silent ? zeros + 1 : 0;
    longest = std::max(longest, zeros);
  }
  EXPECT_GE(longest, 1000u);
}

TEST_F(FlacIn, ChecksumThatDoesNotMatchIsReported) {
  Bytes bytes = ReadFile(flac);
  bytes[30] ^= 0xFF;  // inside STREAMINFO's MD5 (bytes 26 to 41)
  WriteFile(dir / "md5.flac", bytes);
  const TResult r = Read(dir / "md5.flac");
  EXPECT_TRUE(r.pcm == audio);
  EXPECT_TRUE(r.report.ChecksumFailed);
  EXPECT_EQ(r.report.DamagedBlocks, 0);
}

TEST_F(FlacIn, FileCutShortEndsTheRunEarly) {
  Bytes bytes = ReadFile(flac);
  bytes.resize(bytes.size() / 2);
  WriteFile(dir / "cut.flac", bytes);
  const TResult r = Read(dir / "cut.flac");
  EXPECT_TRUE(r.report.EndedEarly);
  EXPECT_LT(r.pcm.size(), audio.size() * 6 / 10);
  EXPECT_TRUE(std::equal(r.pcm.begin(), r.pcm.begin() + static_cast<std::ptrdiff_t>(r.pcm.size() / 2), audio.begin()));
}

TEST_F(FlacIn, RunStartsAtItsStartSample) {
  for (int64_t start : {int64_t{1}, int64_t{4095}, int64_t{4096}, int64_t{50000}}) {
    SCOPED_TRACE(start);
    const TResult r = Read(flac, start);
    EXPECT_TRUE(r.pcm == Bytes(audio.begin() + start * 4, audio.end()));
  }
}

TEST_F(FlacIn, CommentsBecomeTags) {
  TFlacOptions tagged;
  tagged.comments = {{"TITLE", "Été"}, {"artist", "Quelqu'un"}};
  WriteFlac(dir / "tagged.flac", kShape, audio, tagged);
  TComponent owner;
  auto* in = new TFlacIn(&owner);
  in->SetFileName(dir / "tagged.flac");
  TFileInHold hold(*in);
  EXPECT_EQ(in->Tags().Get("TITLE"), "Été");
  EXPECT_EQ(in->Tags().Get("ARTIST"), "Quelqu'un") << "names are upper case";
}

// Standard input through a pipe: the factory looks at the first bytes,
// the reader then opens it again and reads it in order; a streamed size
// (0xFFFFFFFF) runs to the end of the pipe, whose length nobody knew. In a
// child process, whose standard input this can take.
TEST(StandardInput, PipeIsReadInOrderWithItsSizeUnknown) {
  const Bytes audio = SineS16(2, 22050, 30000);
  Bytes wavBytes = MakePcmWav(2, 22050, 16, audio);
  for (int i = 40; i < 44; ++i) wavBytes[static_cast<size_t>(i)] = 0xFF;
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) std::exit(2);
        std::thread writer([&] {
          size_t done = 0;
          while (done < wavBytes.size()) {
            const ssize_t n = ::write(fds[1], wavBytes.data() + done, std::min<size_t>(wavBytes.size() - done, 7000));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
          }
          ::close(fds[1]);
        });
        ::dup2(fds[0], STDIN_FILENO);
        TComponent owner;
        TAudioFileIn* in = CreateSourceReader(owner, "-");
        TFileInHold hold(*in);
        const bool known = in->Size != -1;
        const Bytes got = ReadRun(*in, kOddSizes);
        writer.join();
        std::exit(dynamic_cast<TWaveIn*>(in) && !known && got == audio ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qm
