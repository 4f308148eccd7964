// SPDX-License-Identifier: GPL-3.0-or-later
// The FLAC reader against headers that lie about the length, damage that
// falls in one cue track and not another, the comments of a file that
// comes through a pipe, and the run-time load of libFLAC.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "codecs/flac.h"
#include "readers/flac_in.h"
#include "tests/flac/flac_fixture.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

constexpr int64_t kFrames = kFixtureFrames;
constexpr int64_t kFrameBytes = 2;  // mono 16-bit
const std::string& kFixture = kFlacFixture;

struct TRun {
  Bytes pcm;
  TReadReport report;
  int64_t sizeBefore = 0;  // Size as announced before the run
};

TRun ReadFlac(const std::string& path, int64_t start = 0, int64_t end = -1) {
  TComponent owner;
  auto* in = new TFlacIn(&owner);
  in->SetFileName(path);
  in->SetStartSample(start);
  in->SetEndSample(end);
  TRun r;
  in->SampleRate();  // reads the header, and with it the size
  r.sizeBefore = in->Size;
  r.pcm = ReadRun(*in, kOddSizes);  // also checks that Position never passes Size
  r.report = in->ReadReport();
  return r;
}

class FlacReader : public testing::Test {
 protected:
  void SetUp() override {
    const TRun whole = ReadFlac(kFixture);
    ASSERT_EQ(whole.pcm.size(), static_cast<size_t>(kFrames * kFrameBytes));
    ASSERT_FALSE(whole.report.ChecksumFailed) << "the fixture decodes to its own MD5";
    audio = whole.pcm;
  }
  std::string Patched(const std::string& name, uint64_t declared) {
    Bytes file = ReadFile(kFixture);
    SetDeclaredFrames(file, declared);
    WriteFile(dir / name, file);
    return dir / name;
  }
  TempDir dir;
  Bytes audio;
};

TEST_F(FlacReader, EveryFrameIsDecodedWhateverTheHeaderAnnounces) {
  struct Case {
    const char* why;
    uint64_t declared;
    bool lengthDiffers, endedEarly;
  } cases[] = {
      {"the true length", kFrames, false, false},
      {"half of it: the rest must not be dropped", kFrames / 2, true, false},
      {"a single sample", 1, true, false},
      {"0 says the length is unknown: read to the end, nothing to say", 0, false, false},
      {"more than there is: the run ends early and says so", kFrames * 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TRun r = ReadFlac(Patched("declared.flac", c.declared));
    EXPECT_EQ(r.sizeBefore, c.declared > 0 ? static_cast<int64_t>(c.declared) * kFrameBytes : -1);
    EXPECT_TRUE(r.pcm == audio) << r.pcm.size() << " bytes of " << audio.size();
    EXPECT_EQ(r.report.LengthDiffers, c.lengthDiffers);
    EXPECT_EQ(r.report.EndedEarly, c.endedEarly);
    EXPECT_EQ(r.report.DamagedBlocks, 0);
    EXPECT_FALSE(r.report.ChecksumFailed) << "the MD5 covers the whole audio";
  }
}

// A run given an end (a track of a cue sheet) stops there, even where the
// file goes on; one that starts inside a short-announced file still goes
// to its last frame.
TEST_F(FlacReader, RunsWithARangeKeepToIt) {
  const std::string half = Patched("half.flac", kFrames / 2);
  const TRun bounded = ReadFlac(half, 1000, 3000);
  EXPECT_TRUE(bounded.pcm == Bytes(audio.begin() + 1000 * kFrameBytes, audio.begin() + 3000 * kFrameBytes));
  EXPECT_FALSE(bounded.report.LengthDiffers);
  const TRun tail = ReadFlac(half, 1000);
  EXPECT_TRUE(tail.pcm == Bytes(audio.begin() + 1000 * kFrameBytes, audio.end()));
  EXPECT_TRUE(tail.report.LengthDiffers);
}

// The frames' sync codes (0xFFF8, 0xFFF9) from `from` on.
std::vector<size_t> FrameStarts(const Bytes& file, size_t from) {
  std::vector<size_t> at;
  for (size_t i = from; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] & 0xFE) == 0xF8) at.push_back(i);
  return at;
}

// A frame header wiped at 3/4 of a file that announces half its length:
// the frame is lost past the announced end, and still becomes silence of
// its length rather than a hole in the audio.
TEST_F(FlacReader, FrameLostPastTheAnnouncedEndBecomesSilenceOfItsLength) {
  Bytes file = ReadFile(Patched("half.flac", kFrames / 2));
  const std::vector<size_t> frames = FrameStarts(file, file.size() * 3 / 4);
  ASSERT_GE(frames.size(), 2u);
  file[frames[0]] = file[frames[0] + 1] = 0;
  WriteFile(dir / "damaged.flac", file);
  const TRun r = ReadFlac(dir / "damaged.flac");
  EXPECT_EQ(r.pcm.size(), audio.size());
  EXPECT_GE(r.report.DamagedBlocks, 1);
  EXPECT_GT(r.report.FirstDamageSeconds, 0.75);
  EXPECT_TRUE(r.report.LengthDiffers);
  EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + kFrames, r.pcm.begin())) << "the first half is untouched";
  const int64_t last = kFrames % 576 * kFrameBytes;
  EXPECT_TRUE(std::equal(audio.end() - last, audio.end(), r.pcm.end() - last)) << "the last frame in its place";
}

// The damage of a file split into tracks is each track's own: the report
// of a run covers that run's range only, so a track reader can say it.
TEST_F(FlacReader, DamageIsReportedByTheRunWhoseRangeHoldsIt) {
  Bytes file = ReadFile(kFixture);
  const size_t at = file.size() * 3 / 4;
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 300), 0x55);
  WriteFile(dir / "damaged.flac", file);
  const TRun whole = ReadFlac(dir / "damaged.flac");
  ASSERT_GE(whole.report.DamagedBlocks, 1);
  const int64_t damagedAt = static_cast<int64_t>(whole.report.FirstDamageSeconds * 8000);
  ASSERT_GT(damagedAt, 1152) << "the damage lies after the first track";

  const TRun first = ReadFlac(dir / "damaged.flac", 0, 1152);
  EXPECT_EQ(first.report.DamagedBlocks, 0);
  EXPECT_FALSE(first.report.EndedEarly);
  const TRun second = ReadFlac(dir / "damaged.flac", 1152, kFrames);
  EXPECT_EQ(second.pcm.size(), static_cast<size_t>((kFrames - 1152) * kFrameBytes));
  EXPECT_EQ(second.report.DamagedBlocks, whole.report.DamagedBlocks);
  EXPECT_NEAR(second.report.FirstDamageSeconds, whole.report.FirstDamageSeconds - 1152.0 / 8000, 1e-9)
      << "from the start of the track";
  // A track that starts inside the damaged frame: the seek decodes that
  // frame before the run starts, and its damage is still the run's.
  const TRun inside = ReadFlac(dir / "damaged.flac", damagedAt + 10, kFrames);
  EXPECT_EQ(inside.pcm.size(), static_cast<size_t>((kFrames - damagedAt - 10) * kFrameBytes));
  EXPECT_GE(inside.report.DamagedBlocks, 1);
  EXPECT_EQ(inside.report.FirstDamageSeconds, 0);
}

TEST_F(FlacReader, CommentsComeWithoutTheEncoderFieldsFromAFileAndFromAPipe) {
  auto check = [](const TAudioTags& tags) {
    return tags.Get("TITLE") == "Rivière" && tags.Get("ARTIST") == "Quelqu'un" && tags.Get("ENCODER").empty() &&
           tags.Get("ENCODED-BY").empty() && tags.Get("ENCODING").empty();
  };
  {
    TComponent owner;
    auto* in = new TFlacIn(&owner);
    in->SetFileName(kFixture);
    TFileInHold hold(*in);
    EXPECT_TRUE(check(in->Tags()));
  }
  // Through a pipe, in a child process whose standard input this can take:
  // the comments come with the metadata, before any audio is read.
  const Bytes bytes = ReadFile(kFixture);
  const Bytes& audioRef = audio;
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) std::exit(2);
        std::thread writer([&] {
          size_t done = 0;
          while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, std::min<size_t>(bytes.size() - done, 1000));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
          }
          ::close(fds[1]);
        });
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        TComponent owner;
        auto* in = new TFlacIn(&owner);
        in->SetFileName("-");
        TFileInHold hold(*in);
        const bool tagged = check(in->Tags());
        const Bytes got = ReadRun(*in, kOddSizes);
        writer.join();
        std::exit(tagged && got == audioRef ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// libFLAC is loaded by the first open of a FLAC reader, not before (a
// program that reads no FLAC never loads it), and held while the reader
// lives, so a file reopened for each query costs no new load.
TEST(FlacLibrary, IsLoadedByTheFirstOpenAndHeldWhileTheReaderLives) {
  ASSERT_FALSE(flac::Loaded());
  {
    TComponent owner;
    auto* in = new TFlacIn(&owner);
    in->SetFileName(kFixture);
    EXPECT_FALSE(flac::Loaded()) << "a reader that opened nothing loads nothing";
    EXPECT_EQ(in->SampleRate(), 8000);
    EXPECT_EQ(in->OpenCount(), 0);
    EXPECT_TRUE(flac::Loaded()) << "held after the file was closed";
  }
  EXPECT_FALSE(flac::Loaded()) << "given back with the last reader";
}

}  // namespace
}  // namespace qm
