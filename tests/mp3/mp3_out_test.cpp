#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "encoders/audio_lame.h"
#include "tests/support/pcm_source.h"
#include "tests/mp3/mp3_check.h"

namespace qm {
namespace {

using namespace mp3_messages;
using enum TMP3BitRate;
using audio_messages::kOutputFileNameIsNotAssigned;
using test::Bytes;
using test::TempDir;
using test::TPcmSource;

// A source that takes its time, so a run can be stopped half-way.
class TSlowSource : public TPcmSource {
 public:
  using TPcmSource::TPcmSource;
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return TPcmSource::ReadData(Buffer, BufferSize);
  }
};

// One writer reading one source, owned together; records failures.
struct Writer {
  std::mutex mutex;
  std::vector<std::string> failures;
  TComponent owner;  // after the failures: the writer goes first
  TPcmSource* source = nullptr;
  TMP3Out* out;

  explicit Writer(const std::string& fileName) {
    out = new TMP3Out(&owner);
    out->SetFileName(fileName);
    out->OnThreadException = [this](TComponent*, const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex);
      failures.push_back(e.what());
    };
  }
  template <class Source = TPcmSource>
  Source* Feed(TPcmSource::Format format, Bytes data, int32_t piece = 1 << 30) {
    auto* s = new Source(&owner, format, std::move(data), piece);
    source = s;
    out->SetInput(s);
    return s;
  }
  // Runs to the end (or to whatever ends the run) and waits until idle.
  void Run() {
    out->Run();
    WaitIdle();
  }
  void WaitIdle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out->Status() != TOutputStatus::Idle && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(out->Status(), TOutputStatus::Idle);
  }
};

double Rms(const std::vector<int16_t>& s, size_t from, size_t step) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < s.size(); i += step, ++n) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

class MP3Out : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveMp3Tools()) GTEST_SKIP() << "mpg123 and ffprobe are needed";
  }
  TempDir dir;
};

TEST_F(MP3Out, PlaysBackAtTheInputsRateAndExactLength) {
  struct Case {
    int channels, rate;
    TMP3BitRate bitRate;
    int expectedBitRate;  // what the frames hold
  } cases[] = {
      // MPEG-2.5 allows at most 64 kbit/s at 11025 Hz: the library's choice stands.
      {2, 11025, br128, 64000},
      {1, 22050, br64, 64000},
      {2, 44100, br320, 320000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz " << BitRateKbps(c.bitRate) << " kbit/s");
    const std::string file = dir / "out.mp3";
    const int frames = c.rate * 13 / 10 + 7;  // not a whole number of MP3 frames
    Writer w(file);
    w.out->SetBitRate(c.bitRate);
    Bytes pcm = test::SineS16(c.channels, c.rate, frames, 0.4);
    w.Feed({16, c.channels, c.rate}, pcm);
    w.Run();
    EXPECT_TRUE(w.failures.empty());
    EXPECT_EQ(w.source->finishes, 1);

    test::TDecoded d = test::Decode(file);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.channels, 2) << "always two channels";
    EXPECT_EQ(d.rate, c.rate);
    // The information frame tells the player the delay and padding to drop.
    EXPECT_EQ(d.Frames(), static_cast<size_t>(frames));
    test::TStreamInfo info = test::Probe(file);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitRate, c.expectedBitRate);

    // The audio itself: the sine's level on both channels, and a mono
    // source handed over as the same left and right.
    auto in = test::BytesToS16(pcm);
    EXPECT_NEAR(Rms(d.samples, 0, 2), Rms(in, 0, c.channels), Rms(in, 0, c.channels) * 0.1);
    if (c.channels == 1) {
      int maxDiff = 0;
      for (size_t i = 0; i + 1 < d.samples.size(); i += 2) maxDiff = std::max(maxDiff, std::abs(d.samples[i] - d.samples[i + 1]));
      EXPECT_LE(maxDiff, 2);
    }
  }
}

TEST_F(MP3Out, TagFieldsSetBeforeTheRunReachTheEndOfTheFile) {
  struct Case {
    const char *title, *artist, *album, *year, *track, *comment;
  } cases[] = {
      {"", "", "", "", "", "Conversion par Quillmoor"},  // the MP3 pipeline's tag
      {"Titre", "Artiste", "Album", "1999", "7", "Commentaire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    Writer w(dir / "tag.mp3");
    w.out->SetId3TagTitle(c.title);
    w.out->SetId3TagArtist(c.artist);
    w.out->SetId3TagAlbum(c.album);
    w.out->SetId3TagYear(c.year);
    w.out->SetId3TagTrack(c.track);
    w.out->SetId3TagComment(c.comment);
    w.Feed({16, 2, 11025}, test::SineS16(2, 11025, 5000));
    w.Run();
    Bytes file = test::ReadFile(dir / "tag.mp3");
    test::TId3v1 tag = test::ReadId3v1(file);
    ASSERT_TRUE(tag.present);
    EXPECT_EQ(tag.title, c.title);
    EXPECT_EQ(tag.artist, c.artist);
    EXPECT_EQ(tag.album, c.album);
    EXPECT_EQ(tag.year, c.year);
    EXPECT_EQ(tag.comment, c.comment);
    EXPECT_EQ(file[file.size() - 2], std::string(c.track).empty() ? 0 : std::stoi(c.track));
    EXPECT_EQ(test::Decode(dir / "tag.mp3").messages, "");
  }
}

TEST_F(MP3Out, EmptyInputGivesAPlayableFileWithItsTag) {
  Writer w(dir / "empty.mp3");
  w.out->SetId3TagComment("Conversion par Quillmoor");
  w.Feed({16, 2, 11025}, {});
  w.Run();
  EXPECT_TRUE(w.failures.empty());
  Bytes file = test::ReadFile(dir / "empty.mp3");
  EXPECT_EQ(test::ReadId3v1(file).comment, "Conversion par Quillmoor");
  test::TDecoded d = test::Decode(dir / "empty.mp3");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(d.Frames(), 0u);
}

TEST_F(MP3Out, StopLeavesACompleteShorterFile) {
  const int frames = 11025 * 20;
  Writer w(dir / "stopped.mp3");
  w.out->SetId3TagComment("Conversion par Quillmoor");
  // 4096 frames per read at 3 ms each: the whole run would take 0.2 s.
  w.Feed<TSlowSource>({16, 2, 11025}, test::SineS16(2, 11025, frames));
  w.out->Run();
  while (w.source->Position < 11025 * 4 * 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  w.out->Stop();
  w.WaitIdle();
  EXPECT_TRUE(w.failures.empty());
  EXPECT_EQ(w.source->finishes, 1);

  Bytes file = test::ReadFile(dir / "stopped.mp3");
  EXPECT_EQ(test::ReadId3v1(file).comment, "Conversion par Quillmoor");
  test::TDecoded d = test::Decode(dir / "stopped.mp3");
  EXPECT_EQ(d.messages, "");
  EXPECT_GE(d.Frames(), 11025u * 3 - 4096);
  EXPECT_LT(d.Frames(), static_cast<size_t>(frames));
}

TEST_F(MP3Out, AppendModeReadsBackAsRewriteAndEmptiesTheFile) {
  test::WriteFile(dir / "old.mp3", Bytes(200000, 'x'));
  Writer w(dir / "old.mp3");
  w.out->SetFileMode(foAppend);
  EXPECT_EQ(w.out->FileMode(), foRewrite);
  w.Feed({16, 2, 11025}, test::SineS16(2, 11025, 2000));
  w.Run();
  Bytes file = test::ReadFile(dir / "old.mp3");
  EXPECT_LT(file.size(), 10000u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(test::Decode(dir / "old.mp3").Frames(), 2000u);
}

TEST_F(MP3Out, RefusedRunsAreReportedAndLeaveNoFile) {
  struct Case {
    const char* why;
    std::string fileName;
    TPcmSource::Format format;
    std::string message;  // start of the reported message
  } cases[] = {
      {"no file name", "", {16, 2, 11025}, kOutputFileNameIsNotAssigned},
      // Sources that would be misread: refused before the file is created.
      {"8-bit samples", dir / "a.mp3", {8, 2, 11025}, kInputUnsupported},
      {"three channels", dir / "a.mp3", {16, 3, 11025}, kInputUnsupported},
      {"no sample rate", dir / "a.mp3", {16, 2, 0}, kInputUnsupported},
      {"a folder that does not exist", dir / "none/a.mp3", {16, 2, 11025}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Writer w(c.fileName);
    w.Feed(c.format, Bytes(4000, 0));
    w.Run();
    ASSERT_EQ(w.failures.size(), 1u);
    EXPECT_EQ(w.failures[0].rfind(c.message, 0), 0u) << w.failures[0];
    EXPECT_EQ(w.source->starts, w.source->finishes) << "the source is not left started";
    EXPECT_FALSE(test::Exists(dir / "a.mp3"));
  }
}

TEST_F(MP3Out, SeveralWritersShareTheLibraryUntilTheLastIsGone) {
  {
    TComponent owner;
    auto* first = new TMP3Out(&owner);
    Writer second(dir / "second.mp3");
    delete first;  // the library must stay for the other writer
    ASSERT_TRUE(lame::Loaded());
    second.Feed({16, 2, 11025}, test::SineS16(2, 11025, 3000));
    second.Run();
    EXPECT_TRUE(second.failures.empty());
    EXPECT_EQ(test::Decode(dir / "second.mp3").Frames(), 3000u);
  }
  EXPECT_FALSE(lame::Loaded());
  // And it comes back for the next writer.
  Writer again(dir / "again.mp3");
  EXPECT_TRUE(lame::Loaded());
}

}  // namespace
}  // namespace qm
