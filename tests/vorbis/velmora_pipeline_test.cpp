// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/velmora_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "apps/converter/conversion.h"
#include "converters/audio_converters.h"
#include "converters/mix_down_converter.h"
#include "encoders/audio_vorbis.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {

using namespace test;

template <class T>
T* Named(TComponent& owner, const std::string& name) {
  for (TComponent* c : owner.Components())
    if (c->Name() == name) return dynamic_cast<T*>(c);
  return nullptr;
}

// Velmora as its main builds it, with the options of one command line.
TConverterProgram Velmora(const TConversionOptions& options) {
  TConverterProgram p;
  p.OutputExtension = ".OGG";
  p.CreatePipeline = CreateVelmoraPipeline;
  p.Options = options;
  return p;
}

// One conversion run in-process to its end; returns the refusal or the
// failure, empty when the file was written.
struct TRun : TChangeListener {
  std::mutex lock;
  std::condition_variable changed;
  void Changed() override {
    std::lock_guard<std::mutex> hold(lock);
    changed.notify_all();
  }
  std::string Convert(const TConverterProgram& program, const std::string& input) {
    TConversion c(program, *this);
    const TBatchPlan plan = PlanBatch(program.Options, program.OutputExtension, std::vector<std::string>{input});
    if (std::string refusal = c.Prepare(plan.Items.front()); !refusal.empty()) return refusal;
    c.Start();
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::seconds(60), [&] { return c.Ended(); });
    if (!c.Ended()) return "the run did not end";
    return c.FailureMessage();
  }
};

// The writer reads the source itself unless a downmix or a new rate is
// asked for; the rate converter takes only 16-bit mono or stereo, so what
// else it is given passes the mix-down first, and more than two channels
// at a new rate are refused unless they are mixed down.
TEST(VelmoraPipeline, PutsTheConvertersInOnlyWhereAsked) {
  TComponent owner;
  auto* waveIn = new TWaveIn(&owner);
  auto pipeline = CreateVelmoraPipeline(owner, *waveIn);
  auto* ogg = Named<TVorbisOut>(owner, "VorbisOut1");
  auto* rate = Named<TRateConverter>(owner, "RateConverter1");
  auto* mix = Named<TMixDownConverter>(owner, "MixDown1");
  ASSERT_TRUE(ogg && rate && mix);
  TAudioInput* const none = nullptr;
  struct Case {
    int channels, bits, fileRate, resampleHz;  // 0: no --resample
    bool downmix;
    TAudioInput* writerReads;  // nullptr: refused
    TAudioInput* rateReads;    // when the writer reads the rate converter
    const char* why;
  } cases[] = {
      {2, 16, 44100, 0, false, waveIn, none, "no option: the file as it is"},
      {6, 24, 48000, 0, false, waveIn, none, "the writer takes surround and wide samples itself"},
      {2, 16, 44100, 44100, false, waveIn, none, "already at the rate asked for"},
      {2, 16, 44100, 22050, false, rate, waveIn, "16-bit stereo straight into the rate converter"},
      {2, 24, 48000, 44100, false, rate, mix, "wide samples brought to 16 bits first"},
      {1, 16, 44100, 0, true, waveIn, none, "mono needs no downmix"},
      {2, 16, 44100, 0, true, mix, none, "stereo mixed to mono"},
      {6, 16, 48000, 44100, true, rate, mix, "surround mixed to mono, then converted"},
      {6, 16, 48000, 44100, false, nullptr, none, "surround at a new rate needs the downmix"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TConversionOptions options;
    if (c.resampleHz) options.ResampleHz = c.resampleHz;
    options.Downmix = c.downmix;
    pipeline->Configure(options);
    const std::string path = dir / (std::to_string(c.channels) + "x" + std::to_string(c.bits) + ".wav");
    WriteFile(path, MakePcmWav(c.channels, c.fileRate, c.bits, Bytes(c.channels * 4 * 100, 0)));
    waveIn->SetFileName(path);
    TFileInHold open(*waveIn);
    if (!c.writerReads) {
      EXPECT_THROW(pipeline->CheckSource(*waveIn), std::exception);
      continue;
    }
    pipeline->CheckSource(*waveIn);
    EXPECT_EQ(ogg->Input(), c.writerReads);
    if (c.rateReads) {
      EXPECT_EQ(rate->Input(), c.rateReads);
    }
    EXPECT_EQ(ogg->Input()->Channels(), c.downmix ? 1 : c.channels);
    EXPECT_EQ(ogg->Input()->SampleRate(), c.resampleHz ? c.resampleHz : c.fileRate);
  }
}

// An average bitrate is checked against the span the library takes for
// what reaches the encoder (a downmix makes it one channel, a new rate
// that rate), and the refusal names that span.
TEST(VelmoraPipeline, RefusesABitrateTheEncoderCannotTakeAndNamesTheSpan) {
  BindVorbisLibraries();
  const TKbpsRange stereo = VorbisAverageBitrateRange(2, 44100), mono = VorbisAverageBitrateRange(1, 22050);
  char tooLow[160], tooHighForMono[160];
  std::snprintf(tooLow, sizeof tooLow, "débit refusé : %d kbit/s (de %d à %d kbit/s pour 2 canaux à 44100 Hz)",
                stereo.Min - 1, stereo.Min, stereo.Max);
  std::snprintf(tooHighForMono, sizeof tooHighForMono,
                "débit refusé : %d kbit/s (de %d à %d kbit/s pour 1 canaux à 22050 Hz)", mono.Max + 1, mono.Min,
                mono.Max);
  struct Case {
    std::optional<int32_t> average, min, max;
    bool downmixTo22050;
    std::string refusal;  // empty: taken
  } cases[] = {
      {stereo.Min, {}, {}, false, ""},
      {stereo.Max, {}, {}, false, ""},
      {stereo.Min - 1, {}, {}, false, tooLow},
      {mono.Max + 1, {}, {}, true, tooHighForMono},
      {100, 120, {}, false, "débits contradictoires : minimum 120, moyen 100, maximum - kbit/s"},
      {{}, 200, 100, false, "débits contradictoires : minimum 200, moyen -, maximum 100 kbit/s"},
  };
  TempDir dir;
  WriteFile(dir / "a.wav", MakePcmWav(2, 44100, 16, SineS16(2, 44100, 1000)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    TConversionOptions options;
    options.AverageKbps = c.average;
    options.MinKbps = c.min;
    options.MaxKbps = c.max;
    if (c.downmixTo22050) {
      options.Downmix = true;
      options.ResampleHz = 22050;
    }
    const TConverterProgram program = Velmora(options);
    TRun run;
    TConversion conversion(program, run);
    EXPECT_EQ(conversion.Prepare(PlanBatch(options, ".OGG", std::vector<std::string>{dir / "a.wav"}).Items.front()), c.refusal);
  }
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t step) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = from; i < s.size(); i += step, ++n) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / n) : 0;
}

// The options reach the file: one channel at the new rate, its level the
// average of the two sides; and a header that claims too little is
// believed only without --ignorelength.
TEST(VelmoraPipeline, ResampledDownmixedAndWholeLengthFilesDecodeAsAsked) {
  TempDir dir;
  const int frames = 44100 * 2;
  // Left a sine, right silent: the mono mix is the sine at half its level.
  std::vector<int16_t> stereo(static_cast<size_t>(frames) * 2, 0);
  for (int i = 0; i < frames; ++i) stereo[static_cast<size_t>(i) * 2] = static_cast<int16_t>(16000 * std::sin(i * 0.05));
  WriteFile(dir / "a.wav", MakePcmWav(2, 44100, 16, S16ToBytes(stereo)));
  // A header whose data size says 1000 frames of the 88200 there.
  Bytes shortHeader = MakePcmWav(2, 44100, 16, S16ToBytes(stereo));
  shortHeader[40] = 0xA0, shortHeader[41] = 0x0F, shortHeader[42] = 0, shortHeader[43] = 0;
  WriteFile(dir / "short.wav", shortHeader);

  struct Case {
    const char* input;
    std::optional<int32_t> resampleHz;
    bool downmix, ignoreLength;
    int channels, rate;
    size_t frames;  // decoded, within the rate converter's kernel
    double level;   // of the first channel, to the source's left
  } cases[] = {
      {"a.wav", 22050, true, false, 1, 22050, frames / 2, 0.5},
      {"a.wav", 48000, false, false, 2, 48000, size_t(frames) * 48000 / 44100, 1.0},
      {"short.wav", {}, false, false, 2, 44100, 1000, -1},
      {"short.wav", {}, false, true, 2, 44100, frames, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " " << c.resampleHz.value_or(0) << " Hz"
                                    << (c.downmix ? " downmix" : "") << (c.ignoreLength ? " ignorelength" : ""));
    TConversionOptions options;
    options.ResampleHz = c.resampleHz;
    options.Downmix = c.downmix;
    options.IgnoreLength = c.ignoreLength;
    options.Output = dir / "out.OGG";
    TRun run;
    ASSERT_EQ(run.Convert(Velmora(options), dir / c.input), "");
    const TPcm out = DecodeOgg(dir / "out.OGG");
    EXPECT_EQ(out.channels, c.channels);
    EXPECT_EQ(out.sampleRate, c.rate);
    EXPECT_NEAR(double(out.Frames()), double(c.frames), 32);
    if (c.level > 0) {
      EXPECT_NEAR(Rms(out.samples, 0, out.channels), Rms(stereo, 0, 2) * c.level, Rms(stereo, 0, 2) * c.level * 0.05);
    }
  }
}

}  // namespace
}  // namespace qm
