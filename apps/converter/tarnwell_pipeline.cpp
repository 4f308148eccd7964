// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "tags/text_encoding.h"
#include "wav/wave_out.h"

namespace qm {

using namespace form_messages;

namespace {

class TTarnwellPipeline : public TConverterPipeline {
 public:
  TTarnwellPipeline(TComponent& owner, TAudioInput& waveIn) {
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

  void Configure(const TConversionOptions& options) override {
    RateConverter1->SetOutSampleRate(options.Mp3SampleRate);
    MP3Out1->SetBitRate(options.Mp3BitRate);
    MP3Out1->SetMode(options.Mp3Mode);
    // A rate or bitrate asked for is kept; by default the library chooses.
    MP3Out1->SetKeepSampleRate(options.Mp3RateChosen);
    RateChosen_ = options.Mp3RateChosen;
    MP3Out1->SetVbrQuality(options.Mp3VbrQuality);
    MP3Out1->SetAverageKbps(options.Mp3AverageKbps);
    MP3Out1->SetAlgorithmQuality(options.Mp3AlgorithmQuality);
    // A variable or average bitrate is asked for as with the usual MP3
    // encoders: the source's rate goes in and the library chooses the
    // stream's, unless a rate was asked for too.
    SourceRate_ = (options.Mp3VbrQuality || options.Mp3AverageKbps) && !options.Mp3RateChosen;
    // A mono file: the mix-down averages the channels, the writer codes one.
    Downmix_ = options.Downmix;
    MixDown1->SetMono(Downmix_);
    if (Downmix_) MP3Out1->SetMode(TMP3Mode::mmMono);
    if (options.Mp3Comment) Comment_ = *options.Mp3Comment;
    CommentChosen_ = options.Mp3Comment.has_value();
  }

  // The ID3v2 tag carries every field, the ID3v1 tag at the end those
  // that Latin-1 can hold. The program's comment (or the command line's)
  // comes first, the source's or sheet's after it; without any field or
  // comment chosen the tag stays the usual ID3v1 comment alone.
  void SetTags(const TAudioTags& tags) override {
    TAudioTags id3;
    if (!tags.Empty() || CommentChosen_) {
      id3.Add("COMMENT", Comment_);
      for (const TAudioTag& field : tags.Fields()) id3.Add(field.Name, field.Value);
      for (const TAudioPicture& picture : tags.Pictures()) id3.AddPicture(picture);
    }
    MP3Out1->SetTags(id3);
    if (id3.Empty()) MP3Out1->SetId3TagComment(Utf8ToLatin1(Comment_).value_or(std::string()));
  }

  // Refuses what the converters would misread and routes the rest. The
  // files that converted before take the same path as before (16-bit mono
  // or stereo straight in, 8-bit through the sample converter), so they
  // give the same bytes.
  void CheckSource(TAudioInput& waveIn) override {
    const int32_t bits = waveIn.BitsPerSample(), channels = waveIn.Channels();
    if (!TMixDownConverter::Accepts(bits, channels) || waveIn.SampleRate() <= 0)
      throw EAudioException(kFormatNotSupported);
    TAudioInput* source = &waveIn;
    if (Downmix_ && channels > 1) {
      MixDown1->SetChannelMask(waveIn.ChannelMask());
      source = MixDown1;
    } else if (channels <= 2 && bits == 8) {
      source = SampleConverter1;
    } else if (channels > 2 || bits != 16) {
      MixDown1->SetChannelMask(waveIn.ChannelMask());
      source = MixDown1;
    }
    // At the stream's own rate, once a rate or bitrate is asked for, the
    // samples go to the writer unchanged; without options every file takes
    // the converter's path as it always did, so its bytes stay the same.
    Route(source, SourceRate_ || (RateChosen_ && waveIn.SampleRate() == RateConverter1->OutSampleRate()));
  }

 private:
  // `source` to the writer, straight or through the rate converter.
  void Route(TAudioInput* source, bool straight) {
    if (straight) {
      MP3Out1->SetInput(source);
    } else {
      RateConverter1->SetInput(source);
      MP3Out1->SetInput(RateConverter1);
    }
  }

  TMP3Out* MP3Out1;
  TRateConverter* RateConverter1;
  TSampleConverter* SampleConverter1;
  TMixDownConverter* MixDown1;
  TWaveOut* WaveOut1;
  std::string Comment_ = kConversionComment;  // the ID3 comment
  bool CommentChosen_ = false;
  bool RateChosen_ = false;
  bool SourceRate_ = false;  // the writer takes the source's own rate
  bool Downmix_ = false;     // a mono file, whatever the source's channels
};

}  // namespace

std::unique_ptr<TConverterPipeline> CreateTarnwellPipeline(TComponent& owner, TAudioInput& waveIn) {
  return std::make_unique<TTarnwellPipeline>(owner, waveIn);
}

}  // namespace qm
