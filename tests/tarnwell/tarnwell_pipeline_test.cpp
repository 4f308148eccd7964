// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/tarnwell_pipeline.h"
#include "wav/wave_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "converters/audio_converters.h"
#include "converters/mix_down_converter.h"
#include "encoders/audio_lame.h"
#include "tests/support/fake_components.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

template <class T>
T* Named(TComponent& owner, const std::string& name) {
  for (TComponent* c : owner.Components())
    if (c->Name() == name) return dynamic_cast<T*>(c);
  return nullptr;
}

// The MP3 file (11025 Hz, its bit rate, its tag) is checked where the
// program makes it; here the PCM copy that the window also holds is run and
// its file compared with the source.
TEST(TarnwellPipeline, ThePcmCopyWritesTheSourceUnderTheSecondName) {
  test::TempDir dir;
  const test::Bytes source = test::SineS16(2, 22050, 5000);
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 22050, 16, source));
  TComponent owner;
  auto* waveIn = new TWaveIn(&owner);
  auto pipeline = CreateTarnwellPipeline(owner, *waveIn);
  auto* mp3 = Named<TMP3Out>(owner, "MP3Out1");
  auto* wav = Named<TWaveOut>(owner, "WaveOut1");
  ASSERT_TRUE(mp3 && wav);
  EXPECT_EQ(&pipeline->Output(), mp3) << "the conversion runs the MP3 writer";

  waveIn->SetFileName(dir / "song.wav");
  pipeline->SetFileNames(dir / "song.MP3");
  EXPECT_EQ(mp3->FileName(), dir / "song.MP3");
  ASSERT_NE(test::RunToEnd(*wav), test::kRunNeverEnded);
  ASSERT_EQ(wav->Status(), TOutputStatus::Idle);
  const test::Bytes out = test::ReadFile(dir / "song.MP3.wav");
  ASSERT_EQ(out.size(), 44 + source.size());
  EXPECT_EQ(test::Get16(out, 20), 1) << "PCM";
  EXPECT_EQ(test::Bytes(out.begin() + 44, out.end()), source);
}

// The rate converter takes 16-bit mono or stereo: the files that converted
// before keep their path (and so their bytes), everything else wider or
// with more channels is mixed down first, and a shape no converter reads
// is refused.
TEST(TarnwellPipeline, RoutesEachSourceShapeToTheConverterThatReadsIt) {
  TComponent owner;
  auto* waveIn = new TWaveIn(&owner);
  auto pipeline = CreateTarnwellPipeline(owner, *waveIn);
  auto* rate = Named<TRateConverter>(owner, "RateConverter1");
  TAudioInput* sample = Named<TSampleConverter>(owner, "SampleConverter1");
  TAudioInput* mix = Named<TMixDownConverter>(owner, "MixDown1");
  struct Case {
    int channels, bits;
    TAudioInput* expected;  // nullptr: refused
  } cases[] = {
      {2, 16, waveIn}, {1, 16, waveIn}, {1, 8, sample}, {2, 8, sample}, {6, 16, mix},
      {6, 8, mix},     {2, 24, mix},    {1, 32, mix},   {2, 12, nullptr}, {9, 16, nullptr},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels of " << c.bits << " bits");
    const std::string path = dir / (std::to_string(c.channels) + "x" + std::to_string(c.bits) + ".wav");
    test::WriteFile(path, test::MakePcmWav(c.channels, 44100, c.bits, test::Bytes(c.channels * 4 * 100, 0)));
    waveIn->SetFileName(path);
    rate->SetInput(nullptr);
    if (c.expected) {
      pipeline->CheckSource(*waveIn);
      EXPECT_EQ(rate->Input(), c.expected);
    } else {
      EXPECT_THROW(pipeline->CheckSource(*waveIn), EAudioException);
    }
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// At the MP3's own rate the rate converter would still filter; once a rate
// is asked for, the samples go to the writer as they are. Any other rate
// goes through it, and so does every file when no option is given, so the
// files of a plain run keep their bytes. A variable or average bitrate
// without a rate takes the source's own rate, as the usual encoders do.
TEST(TarnwellPipeline, SkipsTheRateConverterAtTheChosenRate) {
  TComponent owner;
  auto* waveIn = new TWaveIn(&owner);
  auto pipeline = CreateTarnwellPipeline(owner, *waveIn);
  auto* mp3 = Named<TMP3Out>(owner, "MP3Out1");
  auto* rate = Named<TRateConverter>(owner, "RateConverter1");
  TAudioInput* sample = Named<TSampleConverter>(owner, "SampleConverter1");
  test::TempDir dir;
  struct Case {
    int chosenRate, fileRate, bits;
    bool chosen;
    TAudioInput* expected;
    bool vbr = false, abr = false;
  } cases[] = {
      {11025, 11025, 16, true, waveIn}, {11025, 11025, 8, true, sample}, {11025, 44100, 16, true, rate},
      {44100, 44100, 16, true, waveIn}, {44100, 11025, 16, true, rate},
      {11025, 11025, 16, false, rate},  // the default rate, no option given
      {11025, 44100, 16, false, waveIn, true},         // -V alone
      {11025, 48000, 8, false, sample, false, true},   // --abr alone
      {22050, 44100, 16, true, rate, true},            // -V with -r: the rate asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fileRate << " Hz to " << c.chosenRate << " Hz, " << c.bits << " bits"
                                    << (c.chosen ? ", asked for" : ", default") << (c.vbr ? ", VBR" : "")
                                    << (c.abr ? ", ABR" : ""));
    TConversionOptions options;
    options.Mp3SampleRate = c.chosenRate;
    options.Mp3RateChosen = c.chosen;
    if (c.vbr) options.Mp3VbrQuality = 2;
    if (c.abr) options.Mp3AverageKbps = 128;
    pipeline->Configure(options);
    const std::string path = dir / (std::to_string(c.fileRate) + "x" + std::to_string(c.bits) + ".wav");
    test::WriteFile(path, test::MakePcmWav(2, c.fileRate, c.bits, test::Bytes(400, 0)));
    waveIn->SetFileName(path);
    pipeline->CheckSource(*waveIn);
    EXPECT_EQ(mp3->Input(), c.expected);
    EXPECT_EQ(mp3->KeepSampleRate(), c.chosen);
    EXPECT_EQ(mp3->VbrQuality().has_value(), c.vbr);
    EXPECT_EQ(mp3->AverageKbps().has_value(), c.abr);
  }
}

}  // namespace
}  // namespace qm

#include "apps/converter/conversion.h"
#include "tests/mp3/mp3_check.h"

namespace qm {
namespace {

// -a: every source shape leaves as one channel, mixed by the mix-down
// converter (the average of the two sides) and coded as mono; at a chosen
// rate equal to the file's the rate converter stays out.
TEST(TarnwellPipeline, DownmixGivesAMonoStreamFromEveryShape) {
  struct Listener : TChangeListener {
    std::mutex lock;
    std::condition_variable changed;
    void Changed() override {
      std::lock_guard<std::mutex> hold(lock);
      changed.notify_all();
    }
  };
  struct Case {
    int channels, bits, rate;
    bool rateChosen;
  } cases[] = {{2, 16, 44100, false}, {6, 24, 44100, false}, {2, 8, 11025, true}, {1, 16, 11025, true}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels of " << c.bits << " bits at " << c.rate << " Hz");
    const int frames = c.rate;  // one second
    // Left a sine, every other channel silent: the mix keeps its shape.
    // (8-bit samples are stored unsigned, silence at 128.)
    const int64_t zero = c.bits == 8 ? 128 : 0;
    std::vector<int64_t> samples(static_cast<size_t>(frames) * c.channels, zero);
    const double full = std::ldexp(1.0, c.bits - 1) - 1;
    for (int i = 0; i < frames; ++i)
      samples[static_cast<size_t>(i) * c.channels] =
          zero + std::lround(full * 0.5 * std::sin(2 * M_PI * 441 * i / c.rate));
    test::WriteFile(dir / "a.wav", test::MakePcmWav(c.channels, c.rate, c.bits, test::PackSamples(c.bits, samples)));

    TConverterProgram program;
    program.OutputExtension = ".MP3";
    program.CreatePipeline = CreateTarnwellPipeline;
    program.Options.Downmix = true;
    program.Options.Mp3RateChosen = c.rateChosen;
    if (c.rateChosen) program.Options.Mp3SampleRate = c.rate;
    program.Options.Output = dir / "a.mp3";
    Listener listener;
    TConversion conversion(program, listener);
    ASSERT_EQ(conversion.Prepare(dir / "a.wav"), "");
    conversion.Start();
    {
      std::unique_lock<std::mutex> hold(listener.lock);
      listener.changed.wait_for(hold, std::chrono::seconds(60), [&] { return conversion.Ended(); });
    }
    ASSERT_TRUE(conversion.Ended());
    ASSERT_EQ(conversion.FailureMessage(), "");
    const test::TDecoded d = test::Decode(dir / "a.mp3");
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, c.rateChosen ? c.rate : 11025);
    EXPECT_NEAR(double(d.Frames()), c.rateChosen ? frames : 11025, 64);
    // The sine at half its level, whichever side it came from.
    double sum = 0;
    for (int16_t s : d.samples) sum += double(s) * s;
    const double expected = 32767 * 0.5 * (c.channels > 1 ? 0.5 : 1.0) / std::sqrt(2.0);
    EXPECT_NEAR(std::sqrt(sum / d.samples.size()), expected, expected * 0.1);
  }
}

}  // namespace
}  // namespace qm
