// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion driver in-process, with the probe pipeline (a PCM copy):
// many files, refusals, stops, and the status they give.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "apps/converter/conversion_driver.h"
#include "apps/converter/converter_texts.h"
#include "apps/converter/progress_texts.h"
#include "tests/converter/probe_pipeline.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace form_messages;
using test::Bytes;
using test::TempDir;

struct TMessage {
  std::string text, file;
  bool operator==(const TMessage&) const = default;
};

// Watches a run the way the terminal and the window do, and keeps what it
// was told.
class TRecorder final : public TBatchObserver {
 public:
  explicit TRecorder(TBatchRun& run) : run_(run) { run_.SetObserver(this); }
  ~TRecorder() { run_.SetObserver(nullptr); }

  void Changed() override {
    ++changes;
    std::lock_guard<std::mutex> lock(lock_);
    news_ = true;
    arrived_.notify_one();
  }
  void WaitForChange() override {
    std::unique_lock<std::mutex> lock(lock_);
    arrived_.wait_for(lock, std::chrono::milliseconds(100), [this] { return news_; });
    news_ = false;
  }
  bool StopWanted() override { return stopWanted && stopWanted(); }
  void FileEnded(const TFileResult& result) override {
    ended.push_back(result);
    if (!result.Message.empty()) messages.push_back({result.Message, result.Input});
  }
  void Warning(const std::string& text, const std::string& file) override { messages.push_back({text, file}); }
  void ProgressChanged() override {
    views.push_back({run_.Progress(), ended.size()});
    shown.push_back(views.back().view.Percent);
  }

  std::function<bool()> stopWanted;
  std::atomic<int> changes{0};
  std::vector<TFileResult> ended;
  std::vector<TMessage> messages;
  std::vector<int> shown;
  struct TSeen {
    TProgressView view;
    size_t endedBefore;  // files that had ended when it was shown
  };
  std::vector<TSeen> views;

 private:
  TBatchRun& run_;
  std::mutex lock_;  // guards news_
  std::condition_variable arrived_;
  bool news_ = false;
};

// Every output file a run left must be a whole WAV file whose samples are
// the start of the source's.
void ExpectCompletePrefix(const std::string& output, const Bytes& source) {
  Bytes out = test::ReadFile(output);
  ASSERT_GE(out.size(), 44u) << output;
  EXPECT_EQ(test::Get32(out, 40), out.size() - 44) << output << ": the header states what the file holds";
  ASSERT_LE(out.size() - 44, source.size()) << output;
  EXPECT_TRUE(std::equal(out.begin() + 44, out.end(), source.begin())) << output;
}

TEST(ConversionDriver, ABatchConvertsEveryGoodFileAndReportsEachRefusedOne) {
  TempDir dir;
  const Bytes a = test::SineS16(2, 8000, 8000), b = test::SineS16(1, 11025, 5000);
  test::WriteFile(dir / "a.wav", test::MakePcmWav(2, 8000, 16, a));
  test::WriteFile(dir / "b.wav", test::MakePcmWav(1, 11025, 16, b));
  test::WriteText(dir / "text.wav", "no RIFF header here, only words");
  std::filesystem::create_directory(dir / "folder.wav");
  test::WriteText(dir / "text.PRB", "kept");

  const TConverterProgram program = test::ProbeProgram(0);
  const std::vector<std::string> inputs{dir / "a.wav", dir / "missing.wav", dir / "text.wav", dir / "folder.wav",
                                        dir / "b.wav"};
  TConversionDriver driver(program, inputs, 2);
  TRecorder recorder(driver);
  EXPECT_EQ(driver.Run(), 1) << "a refused file is a failed one";
  const std::vector<TMessage>& messages = recorder.messages;
  const std::vector<int>& shown = recorder.shown;

  const std::vector<TMessage> expected{{kFileNotFound, dir / "missing.wav"},
                                       {kFormatNotRecognised, dir / "text.wav"},
                                       {kInputIsFolder, dir / "folder.wav"}};
  EXPECT_EQ(messages, expected);
  ExpectCompletePrefix(dir / "a.PRB", a);
  ExpectCompletePrefix(dir / "b.PRB", b);
  EXPECT_EQ(test::ReadFile(dir / "a.PRB").size(), 44 + a.size());
  EXPECT_EQ(test::ReadFile(dir / "b.PRB").size(), 44 + b.size());
  EXPECT_EQ(test::ReadText(dir / "text.PRB"), "kept");
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the total only grows";
  EXPECT_EQ(shown.back(), 100);

  TConversionDriver good(program, {dir / "a.wav", dir / "b.wav"}, 2);
  EXPECT_EQ(good.Run(), 0);
  EXPECT_EQ(good.Result().ConvertedCount(), 2u);
}

// Two files side by side, the second much shorter: once it has ended, the
// progress line follows the first, which still runs, instead of naming the
// finished one with no progress of its own.
TEST(ConversionDriver, ProgressFollowsAFileThatStillRuns) {
  TempDir dir;
  test::WriteFile(dir / "long.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 44100 * 2)));
  test::WriteFile(dir / "short.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
  const TConverterProgram program = test::ProbeProgram(5);
  TConversionDriver driver(program, {dir / "long.wav", dir / "short.wav"}, 2);
  TRecorder recorder(driver);
  EXPECT_EQ(driver.Run(), 0);
  ASSERT_EQ(recorder.ended.size(), 2u);
  ASSERT_EQ(recorder.ended[0].Input, dir / "short.wav") << "the short file ends first";
  size_t seen = 0;
  for (const auto& [view, endedBefore] : recorder.views) {
    if (endedBefore != 1) continue;
    ++seen;
    EXPECT_EQ(view.File, 1u);
    EXPECT_EQ(view.Input, dir / "long.wav");
    EXPECT_GE(view.FilePercent, 0);
  }
  EXPECT_GT(seen, 0u) << "the long file showed progress after the short one ended";
}

// Four slow files, two at a time: a stop ends the two that run as complete,
// shorter files and never starts the other two.
TEST(ConversionDriver, AStopEndsTheRunningFilesWholeAndStartsNoOther) {
  TempDir dir;
  const Bytes source = test::SineS16(2, 44100, 44100 * 2);  // about 86 blocks of 4096 bytes
  std::vector<std::string> inputs;
  for (const char* name : {"a", "b", "c", "d"}) {
    test::WriteFile(dir / (std::string(name) + ".wav"), test::MakePcmWav(2, 44100, 16, source));
    inputs.push_back(dir / (std::string(name) + ".wav"));
  }
  const TConverterProgram program = test::ProbeProgram(5);
  TConversionDriver driver(program, inputs, 2);
  TRecorder recorder(driver);
  recorder.stopWanted = [&] { return recorder.changes >= 10; };
  EXPECT_EQ(driver.Run(), 1);
  for (const char* name : {"a", "b"}) {
    const std::string out = dir / (std::string(name) + ".PRB");
    ExpectCompletePrefix(out, source);
    EXPECT_LT(test::ReadFile(out).size(), 44 + source.size()) << out;
  }
  EXPECT_FALSE(test::Exists(dir / "c.PRB"));
  EXPECT_FALSE(test::Exists(dir / "d.PRB"));
}

// The output has reported completion; a stop that the main thread handles
// only afterwards must not turn the finished file into a failure.
TEST(ConversionDriver, AStopAfterCompletionKeepsStatusZero) {
  TempDir dir;
  test::WriteFile(dir / "song.wav", test::MakePcmWav(1, 8000, 16, test::SineS16(1, 8000, 8000)));
  const TConverterProgram program = test::ProbeProgram(5);  // the driver waits at least once
  TConversionDriver driver(program, {dir / "song.wav"}, 1);
  TRecorder recorder(driver);
  // The output's last report is its completion: a stop asked after it.
  recorder.stopWanted = [&] { return test::Exists(dir / "song.PRB"); };
  EXPECT_EQ(driver.Run(), 0);
  EXPECT_TRUE(driver.Stopping()) << "the stop did arrive";
}

// A disc of four one-second tracks in one WAV image, with its sheet.
struct TDisc {
  TempDir dir;
  Bytes image = test::SineS16(2, 44100, 4 * 44100);
  TDisc() {
    test::WriteFile(dir / "image.wav", test::MakePcmWav(2, 44100, 16, image));
    test::WriteText(dir / "disc.cue",
                    "FILE image.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n"
                    "TRACK 03 AUDIO\nINDEX 01 00:02:00\nTRACK 04 AUDIO\nINDEX 01 00:03:00\n");
  }
  Bytes Track(int k) const { return Bytes(image.begin() + (k - 1) * 44100 * 4, image.begin() + k * 44100 * 4); }
};

// The image shrinks after the sheet was read: each track says what its own
// reads gave, the shorter ones end early (status 1) and a track whose output
// existed before keeps it.
TEST(ConversionDriver, ATrackOfAShrunkImageEndsEarlyOnItsOwnReport) {
  TDisc disc;
  test::WriteText(disc.dir / "04.PRB", "kept");
  const TConverterProgram program = test::ProbeProgram(0);
  TConversionDriver driver(program, {disc.dir / "disc.cue"}, 1);
  TRecorder recorder(driver);
  std::filesystem::resize_file(disc.dir / "image.wav", 44 + 44100 * 4 * 3 / 2);  // 1.5 s left
  EXPECT_EQ(driver.Run(), 1);
  ASSERT_EQ(recorder.ended.size(), 4u);
  const TFileOutcome expected[] = {TFileOutcome::Converted, TFileOutcome::EndedEarly, TFileOutcome::EndedEarly,
                                   TFileOutcome::EndedEarly};
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(recorder.ended[k].Outcome, expected[k]) << "track " << k + 1;
  EXPECT_EQ(test::ReadFile(disc.dir / "01.PRB").size(), 44 + disc.Track(1).size());
  ExpectCompletePrefix(disc.dir / "02.PRB", disc.Track(2));
  EXPECT_EQ(test::ReadFile(disc.dir / "02.PRB").size(), 44 + disc.Track(2).size() / 2);
  const std::string endedEarly = kEndedEarly;
  EXPECT_EQ(recorder.ended[1].Message.rfind(endedEarly.substr(0, endedEarly.find('%')), 0), 0u) << recorder.ended[1].Message;
  EXPECT_TRUE(recorder.ended[3].PreviousKept);
  EXPECT_EQ(test::ReadText(disc.dir / "04.PRB"), "kept");
}

// Everything that refuses a sheet is known before its first track is
// written, even one at a time: an output another input already writes, or a
// later track's file gone since the sheet was read.
TEST(ConversionDriver, ASheetRefusedForALaterTrackWritesNothing) {
  const TConverterProgram program = test::ProbeProgram(0);
  {
    TDisc disc;
    test::WriteFile(disc.dir / "03.wav", test::MakePcmWav(1, 8000, 16, test::SineS16(1, 8000, 800)));
    TConversionDriver driver(program, {disc.dir / "03.wav", disc.dir / "disc.cue"}, 1);
    TRecorder recorder(driver);
    EXPECT_EQ(driver.Run(), 1);
    ASSERT_EQ(recorder.ended.size(), 2u);
    EXPECT_EQ(recorder.ended[1].Input, disc.dir / "disc.cue");
    EXPECT_EQ(recorder.ended[1].Outcome, TFileOutcome::Refused);
    EXPECT_NE(recorder.ended[1].Message.find(disc.dir / "03.PRB"), std::string::npos) << recorder.ended[1].Message;
    EXPECT_EQ(test::FolderNames(disc.dir.Path()), (std::vector<std::string>{"03.PRB", "03.wav", "disc.cue", "image.wav"}));
  }
  {
    TDisc disc;
    test::WriteFile(disc.dir / "second.wav", test::MakePcmWav(2, 44100, 16, disc.Track(1)));
    test::WriteText(disc.dir / "two.cue", "FILE image.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                          "FILE second.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    TConversionDriver driver(program, {disc.dir / "two.cue"}, 1);
    TRecorder recorder(driver);
    std::filesystem::remove(disc.dir / "second.wav");
    EXPECT_EQ(driver.Run(), 1);
    ASSERT_EQ(recorder.ended.size(), 1u);
    EXPECT_EQ(recorder.ended[0].Outcome, TFileOutcome::Refused);
    EXPECT_EQ(test::FolderNames(disc.dir.Path()), (std::vector<std::string>{"disc.cue", "image.wav", "two.cue"}));
  }
}

// A FLAC image with its sheet in a CUESHEET comment (two tracks, 0.4 s and
// 0.6 s at 8000 Hz) converts to its tracks; asked whole, to one file.
TEST(ConversionDriver, AnImageWithItsSheetInsideGivesItsTracksUnlessWhole) {
  TempDir dir;
  std::filesystem::copy_file(std::string(QM_SOURCE_DIR) + "/tests/data/cue/embedded.flac", dir / "embedded.flac");
  TConverterProgram program = test::ProbeProgram(0);
  {
    TConversionDriver driver(program, {dir / "embedded.flac"}, 2);
    EXPECT_EQ(driver.InputCount(), 2u);
    EXPECT_EQ(driver.Run(), 0);
    EXPECT_EQ(test::ReadFile(dir / "01 - A.PRB").size(), 44u + 3200 * 2);
    EXPECT_EQ(test::ReadFile(dir / "02.PRB").size(), 44u + 4800 * 2);
  }
  program.Options.Whole = true;
  TConversionDriver driver(program, {dir / "embedded.flac"}, 2);
  EXPECT_EQ(driver.InputCount(), 1u);
  EXPECT_EQ(driver.Run(), 0);
  EXPECT_EQ(test::ReadFile(dir / "embedded.PRB").size(), 44u + 8000 * 2);
}

TEST(SummaryLine, SaysWhatWasWritten) {
  struct Case {
    bool stopped;
    double delivered, announced;
    int64_t bytes;
    double wall;
    const char* expected;
  } cases[] = {
      {false, 192, 192, 2'900'000, 4.06, "song.wav -> song.OGG (3:12 d'audio, 2,9 Mo, 4,1 s)"},
      {true, 175, 600, 2'700'000, 3.9, "song.wav -> song.OGG arrêté à 2:55 sur 10:00 (2,7 Mo, 3,9 s)"},
      // Under a megabyte in kilobytes; an hour or more with hours.
      {false, 0.1, 0.1, 4522, 0.01, "song.wav -> song.OGG (0:00 d'audio, 5 ko, 0,0 s)"},
      {false, 3723, 3723, 60'000'000, 50, "song.wav -> song.OGG (1:02:03 d'audio, 60,0 Mo, 50,0 s)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SummaryLine("song.wav", "song.OGG", c.stopped, c.delivered, c.announced, c.bytes, c.wall), c.expected);
}

}  // namespace
}  // namespace qm
