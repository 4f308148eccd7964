// Velmora's window: WaveIn1 feeding the output that writes song.OGG.
#include "apps/converter/velmora_pipeline.h"

#include "apps/converter/converter_texts.h"

#include "encoders/audio_vorbis.h"

namespace qm {

namespace {

class TVelmoraPipeline : public TConverterPipeline {
 public:
  TVelmoraPipeline(TComponent& owner, TAudioInput& waveIn) {
    VorbisOut1 = new TVorbisOut(&owner);
    VorbisOut1->SetName("VorbisOut1");
    VorbisOut1->SetInput(&waveIn);
    VorbisOut1->SetSuspendWhenIdle(true);
    VorbisOut1->SetFileMode(foRewrite);
    VorbisOut1->SetCompression(0.2f);
    VorbisOut1->SetComments({form_messages::kConversionComment});
    VorbisOut1->SetDesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
    VorbisOut1->SetSerial(0);
  }
  void SetFileNames(const std::string& outputName) override { VorbisOut1->SetFileName(outputName); }
  TAudioOutput& Output() override { return *VorbisOut1; }
  void Configure(const TConversionOptions& options) override {
    VorbisOut1->SetCompression(static_cast<float>(options.Quality / 10));
    // Nominal first: the limits are measured against it.
    VorbisOut1->SetDesiredNominalBitrate(options.NominalBitrate);
    VorbisOut1->SetDesiredMaximumBitrate(options.MaximumBitrate);
    VorbisOut1->SetMinimumBitrate(options.MinimumBitrate);
  }
  // The program's own line stays the first comment.
  void SetTags(const TAudioTags& tags) override {
    VorbisOut1->SetComments({form_messages::kConversionComment});
    VorbisOut1->SetTags(tags);
  }
  // The file's speaker layout places the channels in the Vorbis order.
  void CheckSource(TAudioInput& waveIn) override { VorbisOut1->SetChannelMask(waveIn.ChannelMask()); }

 private:
  TVorbisOut* VorbisOut1;
};

}  // namespace

std::unique_ptr<TConverterPipeline> CreateVelmoraPipeline(TComponent& owner, TAudioInput& waveIn) {
  return std::make_unique<TVelmoraPipeline>(owner, waveIn);
}

}  // namespace qm
