// Tarnwell's window: WaveIn1 read by the MP3 chain (RateConverter1 down to
// 11025 Hz into MP3Out1) and by WaveOut1, a PCM copy. The conversion runs
// MP3Out1. The rate converter takes 16-bit mono or stereo, so other
// sources pass a converter first: SampleConverter1 widens 8-bit mono or
// stereo, MixDown1 brings everything else (wider samples, more channels)
// to 16-bit stereo.
#include "apps/converter/tarnwell_pipeline.h"

#include "apps/converter/converter_texts.h"

#include "converters/audio_converters.h"
#include "converters/mix_down_converter.h"
#include "encoders/audio_lame.h"

namespace qm {

using namespace form_messages;

namespace {

class TTarnwellPipeline : public TConverterPipeline {
 public:
  TTarnwellPipeline(TComponent& owner, TWaveIn& waveIn) {
    MP3Out1 = new TMP3Out(&owner);
    MP3Out1->SetName("MP3Out1");
    RateConverter1 = new TRateConverter(&owner);
    RateConverter1->SetName("RateConverter1");
    SampleConverter1 = new TSampleConverter(&owner);
    SampleConverter1->SetName("SampleConverter1");
    MixDown1 = new TMixDownConverter(&owner);
    MixDown1->SetName("MixDown1");
    WaveOut1 = new TWaveOut(&owner);
    WaveOut1->SetName("WaveOut1");

    MP3Out1->SetInput(RateConverter1);
    MP3Out1->SetSuspendWhenIdle(true);
    MP3Out1->SetFileMode(foRewrite);
    MP3Out1->SetBitRate(TMP3BitRate::br128);
    MP3Out1->SetId3TagComment(kConversionComment);

    RateConverter1->SetInput(&waveIn);
    RateConverter1->SetFilterWindow(fwBlackman);
    RateConverter1->SetKernelWidth(30);
    RateConverter1->SetOutSampleRate(11025);

    SampleConverter1->SetInput(&waveIn);
    MixDown1->SetInput(&waveIn);

    WaveOut1->SetInput(&waveIn);
    WaveOut1->SetSuspendWhenIdle(true);
    WaveOut1->SetFileMode(foRewrite);
    WaveOut1->SetWavType(wtPCM);
    WaveOut1->SetBlockSize(512);
  }

  void SetFileNames(const std::string& outputName) override {
    MP3Out1->SetFileName(outputName);
    WaveOut1->SetFileName(outputName + ".wav");
  }

  TAudioOutput& Output() override { return *MP3Out1; }

  // Refuses what the converters would misread and routes the rest. The
  // files that converted before take the same path as before (16-bit mono
  // or stereo straight in, 8-bit through the sample converter), so they
  // give the same bytes.
  void CheckSource(TWaveIn& waveIn) override {
    const int32_t bits = waveIn.BitsPerSample(), channels = waveIn.Channels();
    if (!TMixDownConverter::Accepts(bits, channels) || waveIn.SampleRate() <= 0)
      throw EAudioException(kFormatNotSupported);
    TAudioInput* source = &waveIn;
    if (channels <= 2 && bits == 8) {
      source = SampleConverter1;
    } else if (channels > 2 || bits != 16) {
      MixDown1->SetChannelMask(waveIn.ChannelMask());
      source = MixDown1;
    }
    RateConverter1->SetInput(source);
  }

 private:
  TMP3Out* MP3Out1;
  TRateConverter* RateConverter1;
  TSampleConverter* SampleConverter1;
  TMixDownConverter* MixDown1;
  TWaveOut* WaveOut1;
};

}  // namespace

std::unique_ptr<TConverterPipeline> CreateTarnwellPipeline(TComponent& owner, TWaveIn& waveIn) {
  return std::make_unique<TTarnwellPipeline>(owner, waveIn);
}

}  // namespace qm
