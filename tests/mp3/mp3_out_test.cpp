// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <algorithm>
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
  std::shared_ptr<test::TRunEnds> ends;

  explicit Writer(const std::string& fileName) {
    out = new TMP3Out(&owner);
    out->SetFileName(fileName);
    out->OnThreadException = [this](TComponent*, const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex);
      failures.push_back(e.what());
    };
    ends = test::RunEndsOf(*out);
  }
  template <class Source = TPcmSource>
  Source* Feed(TPcmSource::Format format, Bytes data, int32_t piece = 1 << 30) {
    auto* s = new Source(&owner, format, std::move(data), piece);
    source = s;
    out->SetInput(s);
    return s;
  }
  // Runs to the end (or to whatever ends the run) and waits for that end.
  void Run() {
    const int seen = ends->Count();
    out->Run();
    ASSERT_TRUE(ends->WaitPast(seen));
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

// A file of a tag and no audio would pass for a conversion: none is left.
TEST_F(MP3Out, EmptyInputLeavesNoFile) {
  Writer w(dir / "empty.mp3");
  w.out->SetId3TagComment("Conversion par Quillmoor");
  w.Feed({16, 2, 11025}, {});
  w.Run();
  EXPECT_TRUE(w.failures.empty());
  EXPECT_TRUE(w.out->NoAudioWritten());
  EXPECT_FALSE(test::Exists(dir / "empty.mp3"));
}

TEST_F(MP3Out, StopLeavesACompleteShorterFile) {
  const int frames = 11025 * 20;
  Writer w(dir / "stopped.mp3");
  w.out->SetId3TagComment("Conversion par Quillmoor");
  // 4096 frames per read at 3 ms each: the whole run would take 0.2 s.
  w.Feed<TSlowSource>({16, 2, 11025}, test::SineS16(2, 11025, frames));
  // Stopped by the source itself once three seconds are read.
  w.source->afterRead = [&w](int32_t position) {
    if (position >= 11025 * 4 * 3) w.out->Stop();
  };
  w.Run();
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


// Something an encoder has to work at, as with music: a chord that changes
// every second, each note with overtones and a decaying envelope, over a
// bed of noise. Deterministic, so each run hands the same audio over.
Bytes MusicLike(int channels, int rate, int frames) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  const double chords[4][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}, {164.8, 207.7, 246.9}};
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const int bar = int(t) % 4;
    const double envelope = std::exp(-3.0 * (t - std::floor(t)));
    for (int c = 0; c < channels; ++c) {
      double v = 0;
      for (int n = 0; n < 3; ++n)
        for (int h = 1; h <= 4; ++h)
          v += std::sin(2 * M_PI * chords[bar][n] * h * (1 + 0.002 * c) * t) * 0.08 / h * envelope;
      noise = noise * 1664525u + 1013904223u;
      v += (double(noise >> 8) / double(1u << 24) - 0.5) * 0.05;
      s[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
    }
  }
  return test::S16ToBytes(s);
}

// A variable or average bitrate: the file's first frame becomes its Xing
// frame, so players read the length and drop the encoder's delay and
// padding (the exact length below), and the bitrate lands where the usual
// command-line encoder puts it with the same settings on the same audio.
TEST_F(MP3Out, VariableAndAverageBitratesMatchTheReferenceEncoderAndKeepTheLength) {
  if (!test::HaveTool("lame")) GTEST_SKIP() << "lame is needed as the reference";
  struct Case {
    std::optional<double> vbr;
    std::optional<int32_t> abr;
    std::optional<int32_t> quality;
    std::vector<std::string> reference;  // the same settings for the reference
    const char* tag;                     // what the first frame says
  } cases[] = {
      {2.0, {}, {}, {"-V", "2"}, "Xing"},
      {6.5, {}, 7, {"-V", "6.5", "-q", "7"}, "Xing"},  // a fraction of a step, a faster algorithm
      {{}, 160, {}, {"--abr", "160"}, "Xing"},
  };
  const int rate = 44100, frames = rate * 30 + 1234;
  const Bytes pcm = MusicLike(2, rate, frames);
  test::WriteFile(dir / "source.wav", test::MakePcmWav(2, rate, 16, pcm));
  auto kbps = [&](const std::string& file) {
    return double(test::ReadFile(file).size()) * 8 / (double(frames) / rate) / 1000;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reference));
    const std::string file = dir / "ours.mp3", theirs = dir / "theirs.mp3";
    Writer w(file);
    w.out->SetVbrQuality(c.vbr);
    w.out->SetAverageKbps(c.abr);
    w.out->SetAlgorithmQuality(c.quality);
    w.Feed({16, 2, rate}, pcm, 5000);
    w.Run();
    EXPECT_TRUE(w.failures.empty());

    std::vector<std::string> argv = {"lame", "--silent"};
    argv.insert(argv.end(), c.reference.begin(), c.reference.end());
    argv.insert(argv.end(), {dir / "source.wav", theirs});
    ASSERT_EQ(test::Run(argv).status, 0);
    EXPECT_NEAR(kbps(file), kbps(theirs), kbps(theirs) * 0.10);
    // The figures themselves, for the record (--gtest_output=json).
    std::string name = "kbps";
    for (const std::string& word : c.reference) name += "_" + word;
    RecordProperty(name, std::to_string(kbps(file)) + " vs " + std::to_string(kbps(theirs)));

    const Bytes bytes = test::ReadFile(file);
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    EXPECT_NE(head.find(c.tag), std::string::npos) << "no information frame";
    test::TDecoded d = test::Decode(file);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.messages, "");
    // The library lowers the rate for the lower qualities, as the
    // reference does; at the source's rate the length is exact.
    EXPECT_EQ(d.rate, test::Probe(theirs).rate);
    if (d.rate == rate) EXPECT_EQ(d.Frames(), static_cast<size_t>(frames)) << "gapless: not one sample more or less";
    else EXPECT_NEAR(double(d.Frames()) / d.rate, double(frames) / rate, 0.001);
    // Without the Xing frame the length would be guessed from the first
    // frame's bitrate, far off for a variable one.
    auto seconds = [](const std::string& mp3) {
      test::RunResult r = test::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                     "default=nw=1:nk=1", mp3});
      EXPECT_EQ(r.status, 0) << r.err;
      return r.status == 0 ? std::stod(r.out) : 0.0;
    };
    EXPECT_NEAR(seconds(file), seconds(theirs), 0.03);
  }
}

}  // namespace
}  // namespace qm
