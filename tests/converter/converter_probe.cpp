// A converter program for tests: the shared shell with WaveIn1 copied into
// a PCM WAV file ("song.PRB"). QM_PROBE_DELAY_MS slows every block down so a
// test can stop a conversion in mid-run.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "apps/converter/converter_program.h"
#include "tests/pipeline/fake_components.h"

namespace qm {
namespace {

class TProbePipeline : public TConverterPipeline {
 public:
  TProbePipeline(TComponent& owner, TWaveIn& waveIn, const TOutputHandlers& handlers) {
    auto* slow = new test::TPassThrough(&owner);
    const char* delay = std::getenv("QM_PROBE_DELAY_MS");
    slow->delayMs = delay ? std::atoi(delay) : 0;
    slow->maxRead = 4096;
    slow->SetInput(&waveIn);
    out_ = new TWaveOut(&owner);
    out_->SetInput(slow);
    out_->OnDone = handlers.Done;
    out_->OnProgress = handlers.Progress;
  }
  void SetFileNames(const std::string& outputName) override { out_->SetFileName(outputName); }
  TAudioOutput& Output() override { return *out_; }

 private:
  TWaveOut* out_;
};

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
  const qm::TConverterProgram probe{
      .StartTitle = "Probe",
      .Caption = "Probe",
      .LabelCaption = "Conversion du fichier WAV en PRB en cours  ...",
      .LabelWidth = 228,
      .OutputExtension = ".PRB",
      .ProgressTitle = "% conversion Probe",
      .Verb = {"ConvertPRBIt", "Convertir en &PRB", "Probe"},
      .CreatePipeline =
          [](qm::TComponent& owner, qm::TWaveIn& waveIn, const qm::TOutputHandlers& handlers) {
            return std::unique_ptr<qm::TConverterPipeline>(new qm::TProbePipeline(owner, waveIn, handlers));
          },
  };
  return qm::RunConverterProgram(argc, argv, probe);
}
