// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/fake_components.h"
#include "tests/support/test_support.h"
#include "readers/wave_in.h"
#include "wav/wave_out.h"

namespace qm {
namespace {

using test::Bytes;
using test::Get16;
using test::Get32;
using test::TempDir;
using test::TMemoryInput;

// Drives TWaveOut with audio from memory or from a TWaveIn, then checks the file the run leaves
// behind: header fields at their fixed offsets, and the samples after the 44 header bytes. Input,
// file name and callbacks are set before Run(), and the file is read only after the run has ended.
// One test covers runs that fail during preparation and must leave no file, and another calls the
// setters without starting a run.
void RunToIdle(TAudioOutput& out) {
  // A fatal assertion returns from this helper only, so the calling test still goes on to its own
  // checks after a failure here.
  ASSERT_NE(test::RunToEnd(out), test::kRunNeverEnded);
  ASSERT_EQ(out.Status(), TOutputStatus::Idle);
}

TEST(WaveOut, HeaderFieldsForEachFormat) {
  struct Case { int bits, channels, rate, align; };
  const Case cases[] = {{16, 2, 44100, 4}, {8, 1, 22050, 1}, {16, 1, 11025, 2}};
  for (const auto& c : cases) {
    TempDir dir;
    TComponent owner;
    // The data is a whole number of frames. For 16-bit stereo that is 4 * 1000 = 4000 bytes, so
    // the RIFF size must be 4036 and the file 4044 bytes long.
    Bytes data(c.align * 1000, 0x55);
    auto* in = new TMemoryInput(&owner, data, 4096, c.bits, c.channels, c.rate);
    auto* out = new TWaveOut(&owner);
    out->SetInput(in);
    out->SetFileName(dir / "o.wav");
    RunToIdle(*out);
    Bytes f = test::ReadFile(dir / "o.wav");
    ASSERT_EQ(f.size(), 44 + data.size());
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(Get32(f, 4), 36 + data.size());
    EXPECT_EQ(Get32(f, 16), 16u);
    EXPECT_EQ(Get16(f, 20), 1u);
    EXPECT_EQ(Get16(f, 22), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(Get32(f, 24), static_cast<uint32_t>(c.rate));
    // Bytes per second are frames per second times the frame size: 44100 * 4 = 176400 in the first
    // case.
    EXPECT_EQ(Get32(f, 28), static_cast<uint32_t>(c.rate * c.align));
    EXPECT_EQ(Get16(f, 32), static_cast<uint32_t>(c.align));
    EXPECT_EQ(Get16(f, 34), static_cast<uint32_t>(c.bits));
    EXPECT_EQ(Get32(f, 40), data.size());
    EXPECT_EQ(Bytes(f.begin() + 44, f.end()), data);
  }
}

// However the run ends, the finished header states the bytes really written.
TEST(WaveOut, FinishedHeaderAlwaysTellsTheTruth) {
  struct Case { const char* why; bool sizeUnknown; bool stop; };
  const Case cases[] = {
      {"size unknown in advance", true, false},
      {"stopped in mid-run with a known size", false, true},
      {"complete run", false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TComponent owner;
    Bytes data(400000, 7);
    auto* in = new TMemoryInput(&owner, data, 4096);
    in->sizeUnknown = c.sizeUnknown;
    auto* out = new TWaveOut(&owner);
    out->SetInput(in);
    out->SetFileName(dir / "o.wav");
    // Stopped once some audio is written (a stop before any leaves no file).
    if (c.stop) {
      // The stop depends on the read position and not on a timer, so it falls in mid-run on a fast
      // or a slow machine alike.
      in->afterRead = [out](int32_t position) {
        if (position >= 100000) out->Stop();
      };
    }
    // Fetched before Run(), so that the run's end is counted even if it comes before the wait
    // begins.
    const std::shared_ptr<test::TRunEnds> ends = test::RunEndsOf(*out);
    out->Run();
    ASSERT_TRUE(ends->WaitPast(0)) << c.why;
    Bytes f = test::ReadFile(dir / "o.wav");
    // Compared with the file's real length, because a stopped run has no length the test could
    // know in advance. A complete run gives 400036 here and 400000 at offset 40.
    EXPECT_EQ(Get32(f, 4), f.size() - 8) << c.why;
    EXPECT_EQ(Get32(f, 40), f.size() - 44) << c.why;
    if (!c.stop) {
      EXPECT_EQ(f.size(), 44 + data.size()) << c.why;
    }
    if (test::HaveTool("sox")) {
      auto r = test::Run({"sox", dir / "o.wav", "-n", "stat"});
      EXPECT_EQ(r.status, 0) << c.why << r.err;
    }
  }
}

TEST(WaveOut, SettersIgnoreValuesTheyDoNotTake) {
  TWaveOut out;
  out.SetWavType(wtMSADPCM);
  EXPECT_EQ(out.WavType(), wtPCM);
  out.SetWavType(wtDVIADPCM);
  EXPECT_EQ(out.WavType(), wtDVIADPCM);
  // 512 is what a new object holds, and each refused value must leave it unchanged. 514 shows that
  // being even is not enough.
  for (uint16_t bad : {0, 3, 514}) {
    out.SetBlockSize(bad);
    EXPECT_EQ(out.BlockSize(), 512) << bad;
  }
  out.SetBlockSize(1024);
  EXPECT_EQ(out.BlockSize(), 1024);
  out.SetFileMode(foAppend);
  EXPECT_EQ(out.FileMode(), foAppend);
}

TEST(WaveOut, FailedPreparationLeavesNoFileAndReportsTheError) {
  TempDir dir;
  TComponent owner;
  auto* src = new TWaveIn(&owner);
  src->SetFileName(dir / "missing.wav");
  auto* out = new TWaveOut(&owner);
  out->SetInput(src);
  std::string error;
  out->OnThreadException = [&](TComponent*, const std::exception& e) { error = e.what(); };
  out->SetFileName("");
  out->Run();
  EXPECT_EQ(error, audio_messages::kOutputFileNameIsNotAssigned);
  out->SetFileName(dir / "o.wav");
  // The test does not wait after Run(), so a failed preparation has to be reported before Run()
  // returns. The handler overwrites the text, which now belongs to this second run.
  out->Run();
  EXPECT_NE(error.find("missing.wav"), std::string::npos);
  EXPECT_FALSE(test::Exists(dir / "o.wav")) << "the created file is removed again";
  EXPECT_EQ(out->Status(), TOutputStatus::Idle);
}

TEST(WaveOut, ReaderToWriterCopiesAFileThatSoxReads) {
  if (!test::HaveTool("sox")) GTEST_SKIP() << "sox missing";
  TempDir dir;
  Bytes data = test::SineS16(2, 44100, 44100);
  test::WriteFile(dir / "in.wav", test::MakePcmWav(2, 44100, 16, data));
  TComponent owner;
  auto* in = new TWaveIn(&owner);
  in->SetFileName(dir / "in.wav");
  auto* out = new TWaveOut(&owner);
  out->SetInput(in);
  out->SetFileName(dir / "out.wav");
  RunToIdle(*out);
  // Raw output has no header, so what sox decoded can be compared byte for byte with the source
  // samples.
  auto r = test::Run({"sox", dir / "out.wav", "-t", "raw", dir / "out.raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::ReadFile(dir / "out.raw"), data);
}

}  // namespace
}  // namespace qm
