// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A converter program for tests: the shared shell with WaveIn1 copied into
// a PCM WAV file ("song.PRB") through a pass-through that can be slowed
// down, so the shell is tested apart from any encoder and a test can stop a
// conversion in mid-run.

#include "apps/converter/converter_program.h"
#include "tests/support/fake_components.h"

namespace qm::test {

class TProbePipeline : public TConverterPipeline {
 public:
  TProbePipeline(TComponent& owner, TAudioInput& waveIn, int delayMs) {
    slow_ = new TPassThrough(&owner);
    slow_->delayMs = delayMs;
    slow_->maxRead = 4096;
    slow_->SetInput(&waveIn);
    out_ = new TWaveOut(&owner);
    out_->SetInput(slow_);
  }
  void SetFileNames(const std::string& outputName) override { out_->SetFileName(outputName); }
  TAudioOutput& Output() override { return *out_; }

 private:
  TPassThrough* slow_;
  TWaveOut* out_;
};

// The probe program; every block of its conversion waits `delayMs`.
inline TConverterProgram ProbeProgram(int delayMs) {
  return TConverterProgram{
      .Purpose = "chaque fichier WAV en copie PCM.",
      .Window = {.StartTitle = "Probe",
                 .Caption = "Probe",
                 .LabelCaption = "Conversion du fichier WAV en PRB en cours  ...",
                 .LabelWidth = 228,
                 .ProgressTitle = "% conversion Probe",
                 .DoneHandler = qm::TWindowTexts::TDoneHandler::VorbisOut1Done},
      .OutputExtension = ".PRB",
      .Verb = {"ConvertPRBIt", "Convertir en &PRB", "Probe"},
      .BindLibraries = nullptr,
      .CreatePipeline =
          [delayMs](TComponent& owner, TAudioInput& waveIn) {
            return std::unique_ptr<TConverterPipeline>(new TProbePipeline(owner, waveIn, delayMs));
          },
  };
}

}  // namespace qm::test
