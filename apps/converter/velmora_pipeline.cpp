// Velmora's window: WaveIn1 feeding the output that writes song.OGG.
#include "apps/converter/velmora_pipeline.h"

namespace qm {

namespace {

class TVelmoraPipeline : public TConverterPipeline {
 public:
  TVelmoraPipeline(TComponent& owner, TWaveIn& waveIn, const TOutputHandlers& handlers) {
    // Until the Ogg Vorbis writer exists the chain is driven into a WAV writer.
    Output1 = new TWaveOut(&owner);
    Output1->SetName("VorbisOut1");
    Output1->SetInput(&waveIn);
    Output1->SetSuspendWhenIdle(true);
    Output1->OnDone = handlers.Done;
    Output1->OnProgress = handlers.Progress;
    Output1->SetFileMode(foRewrite);
  }
  void SetFileNames(const std::string& outputName) override { Output1->SetFileName(outputName); }
  TAudioOutput& Output() override { return *Output1; }

 private:
  TWaveOut* Output1;
};

}  // namespace

std::unique_ptr<TConverterPipeline> CreateVelmoraPipeline(TComponent& owner, TWaveIn& waveIn,
                                                          const TOutputHandlers& handlers) {
  return std::make_unique<TVelmoraPipeline>(owner, waveIn, handlers);
}

}  // namespace qm
