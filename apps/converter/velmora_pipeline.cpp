// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora's window: WaveIn1 feeding the output that writes song.OGG; a
// downmix (MixDown1) or a new rate (RateConverter1) comes in between.
#include "apps/converter/velmora_pipeline.h"

#include <cstdio>
#include <stdexcept>

#include "apps/converter/converter_texts.h"

#include "converters/audio_converters.h"
#include "converters/mix_down_converter.h"
#include "encoders/audio_vorbis.h"

namespace qm {

namespace {

// A bitrate the encoder cannot take for this input: the span it takes is
// asked of the library for the channels and rate that reach it.
constexpr const char* kAverageRefused = "débit refusé : %d kbit/s (de %d à %d kbit/s pour %d canaux à %d Hz)";
constexpr const char* kAverageNone = "débit refusé : %d kbit/s (aucun débit moyen pour %d canaux à %d Hz)";
constexpr const char* kResampleChannels =
    "le rééchantillonnage prend un ou deux canaux : ajoutez --downmix pour ce fichier";
constexpr const char* kLimitsCrossed = "débits contradictoires : minimum %s, moyen %s, maximum %s kbit/s";

// Not a fault of the file's format but of the options for it: the message
// reaches the user as it is.
class EOptionRefused : public Exception {
 public:
  using Exception::Exception;
};

std::string Kbps(std::optional<int32_t> v) { return v ? std::to_string(*v) : std::string("-"); }

// Raises EOptionRefused when the encoder would refuse `rules` for this
// many channels at this rate. The span it takes is worked out only to word
// a refusal: that walk costs dozens of encoder setups.
void CheckBitrateRules(const TVorbisBitrateRules& rules, int32_t channels, int32_t rate) {
  char line[256];
  const int32_t low = rules.MinKbps.value_or(0), high = rules.MaxKbps.value_or(INT32_MAX);
  if (low > high || (rules.AverageKbps && (*rules.AverageKbps < low || *rules.AverageKbps > high))) {
    std::snprintf(line, sizeof line, kLimitsCrossed, Kbps(rules.MinKbps).c_str(), Kbps(rules.AverageKbps).c_str(),
                  Kbps(rules.MaxKbps).c_str());
    throw EOptionRefused(line);
  }
  if (!rules.AverageKbps || VorbisTakesAverage(channels, rate, *rules.AverageKbps)) return;
  const TKbpsRange range = VorbisAverageBitrateRange(channels, rate);
  if (range.Min > range.Max)
    std::snprintf(line, sizeof line, kAverageNone, *rules.AverageKbps, channels, rate);
  else
    std::snprintf(line, sizeof line, kAverageRefused, *rules.AverageKbps, range.Min, range.Max, channels, rate);
  throw EOptionRefused(line);
}

class TVelmoraPipeline : public TConverterPipeline {
 public:
  TVelmoraPipeline(TComponent& owner, TAudioInput& waveIn) : WaveIn_(&waveIn) {
    VorbisOut1 = new TVorbisOut(&owner);
    VorbisOut1->SetName("VorbisOut1");
    VorbisOut1->SetInput(&waveIn);
    VorbisOut1->SetSuspendWhenIdle(true);
    VorbisOut1->SetFileMode(foRewrite);
    VorbisOut1->SetCompression(0.2f);
    VorbisOut1->SetComments({form_messages::kConversionComment});
    VorbisOut1->SetDesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
    VorbisOut1->SetSerial(0);
    MixDown1 = new TMixDownConverter(&owner);
    MixDown1->SetName("MixDown1");
    MixDown1->SetInput(&waveIn);
    RateConverter1 = new TRateConverter(&owner);
    RateConverter1->SetName("RateConverter1");
    RateConverter1->SetInput(&waveIn);
    RateConverter1->SetFilterWindow(fwBlackman);
    RateConverter1->SetKernelWidth(30);
  }
  void SetFileNames(const std::string& outputName) override { VorbisOut1->SetFileName(outputName); }
  TAudioFileOut& Output() override { return *VorbisOut1; }
  void MeasureDecodedPeak() override { VorbisOut1->SetMeasureDecodedPeak(true); }
  double DecodedPeak() const override { return VorbisOut1->DecodedPeak(); }
  TRateConverter* Resampler() override {
    return VorbisOut1->Input() == RateConverter1 ? RateConverter1 : nullptr;
  }
  void Configure(const TConversionOptions& options) override {
    VorbisOut1->SetCompression(static_cast<float>(options.Quality / 10));
    // Nominal first: the limits are measured against it.
    VorbisOut1->SetDesiredNominalBitrate(options.NominalBitrate);
    VorbisOut1->SetDesiredMaximumBitrate(options.MaximumBitrate);
    VorbisOut1->SetMinimumBitrate(options.MinimumBitrate);
    TVorbisBitrateRules rules;
    rules.AverageKbps = options.AverageKbps;
    rules.MinKbps = options.MinKbps;
    rules.MaxKbps = options.MaxKbps;
    rules.Managed = options.Managed;
    rules.QualityChosen = options.QualityChosen;
    VorbisOut1->SetBitrateRules(rules);
    ResampleHz_ = options.ResampleHz.value_or(0);
    Downmix_ = options.Downmix;
    if (ResampleHz_ > 0) RateConverter1->SetOutSampleRate(ResampleHz_);
    MixDown1->SetMono(Downmix_);
  }
  // The program's own line stays the first comment.
  void SetTags(const TAudioTags& tags) override {
    VorbisOut1->SetComments({form_messages::kConversionComment});
    VorbisOut1->SetTags(tags);
  }
  // The writer takes 1 to 8 channels of any sample width the reader
  // delivers; the file's speaker layout places them in the Vorbis order.
  // A downmix or a new rate puts the converters in between.
  void CheckSource(TAudioInput& waveIn) override {
    const int32_t channels = waveIn.Channels(), bits = waveIn.BitsPerSample(), rate = waveIn.SampleRate();
    TVorbisOut::CheckInputFormat(bits, channels);
    const bool resample = ResampleHz_ > 0 && ResampleHz_ != rate;
    // The rate converter takes one or two channels; more are not mixed
    // away unless asked.
    if (resample && channels > 2 && !Downmix_) throw EOptionRefused(kResampleChannels);
    Route(channels, bits, rate);
    VorbisOut1->SetChannelMask(VorbisOut1->Input() == &waveIn ? waveIn.ChannelMask() : 0);
    if (VorbisOut1->BitrateRules().Set())
      CheckBitrateRules(VorbisOut1->BitrateRules(), Downmix_ ? 1 : channels, resample ? ResampleHz_ : rate);
  }

 private:
  // Wires reader, converters and writer for a source of this shape (rate
  // 0: unknown, so a rate asked for is always converted to).
  void Route(int32_t channels, int32_t bits, int32_t rate) {
    const bool resample = ResampleHz_ > 0 && ResampleHz_ != rate;
    TAudioInput* source = WaveIn_;
    if ((Downmix_ && channels > 1) || (resample && (bits != 16 || channels > 2))) source = MixDown1;
    if (resample) {
      RateConverter1->SetInput(source);
      source = RateConverter1;
    }
    VorbisOut1->SetInput(source);
  }

  TAudioInput* WaveIn_;
  TVorbisOut* VorbisOut1;
  TMixDownConverter* MixDown1;
  TRateConverter* RateConverter1;
  int32_t ResampleHz_ = 0;  // 0: the source's own rate
  bool Downmix_ = false;
};

}  // namespace

std::unique_ptr<TConverterPipeline> CreateVelmoraPipeline(TComponent& owner, TAudioInput& waveIn) {
  return std::make_unique<TVelmoraPipeline>(owner, waveIn);
}

}  // namespace qm
