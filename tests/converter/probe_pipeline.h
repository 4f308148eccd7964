// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A converter program for tests: the shared shell with WaveIn1 copied into
// a PCM WAV file ("song.PRB") through a pass-through that can be slowed
// down, so the shell is tested apart from any encoder and a test can stop a
// conversion in mid-run. With a mark folder, each conversion leaves one new
// file there once a quarter of its input has passed: an event a test can
// wait on before it interrupts the run.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "apps/converter/converter_program.h"
#include "wav/wave_out.h"
#include "tests/support/fake_components.h"

namespace qm::test {

class TProbePipeline : public TConverterPipeline {
 public:
  TProbePipeline(TComponent& owner, TAudioInput& waveIn, int delayMs, const std::string& markFolder) {
    slow_ = new TPassThrough(&owner);
    slow_->delayMs = delayMs;
    if (!markFolder.empty())
      slow_->afterRead = [markFolder, marked = false](int64_t position, int64_t size) mutable {
        if (marked || size <= 0 || position < size / 4) return;
        marked = true;
        for (int n = 1;; ++n) {  // the first free number: one file per conversion
          const int fd = ::open((markFolder + "/" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          if (fd >= 0) {
            ::close(fd);
            break;
          }
          if (errno != EEXIST) break;
        }
      };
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
inline TConverterProgram ProbeProgram(int delayMs, const std::string& markFolder = {}) {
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
          [delayMs, markFolder](TComponent& owner, TAudioInput& waveIn) {
            return std::unique_ptr<TConverterPipeline>(new TProbePipeline(owner, waveIn, delayMs, markFolder));
          },
  };
}

}  // namespace qm::test
