// SPDX-License-Identifier: GPL-3.0-or-later
// Tarnwell: converts audio files and cue sheets into MP3 files.
#include "apps/converter/converter_program.h"
#include "apps/converter/option_tables.h"
#include "apps/converter/tarnwell_pipeline.h"
#include "encoders/audio_lame.h"

// Describes the MP3 converter as data and hands it to the shared converter program, whose result
// is the exit status. The library binder and the pipeline factory are passed as functions, not
// called here. The option table is fetched before the run starts; its rows are kept once made, so
// the pointer stays valid throughout.
int main(int argc, char** argv) {
  const qm::TConverterProgram tarnwell{
      .Purpose = "chaque fichier audio ou feuille de pistes en fichier MP3 (à\n11025 Hz par défaut).",
      .Window = {.StartTitle = "Corvessa",
                 .Caption = "Tarnwell",
                 .LabelCaption = "Conversion du fichier WAV en MP3 en cours  ...",
                 .LabelWidth = 226,
                 .ProgressTitle = "% conversion Tarnwell",
                 .DoneHandler = qm::TWindowTexts::TDoneHandler::MP3Out1Done},
      .OutputExtension = ".MP3",
      .Verb = {"ConvertMP3It", "Convertir en &MP3", "Tarnwell"},
      .BindLibraries = qm::BindLameLibrary,
      .CreatePipeline = qm::CreateTarnwellPipeline,
      .OptionSet = qm::TOptionSet::Tarnwell,
      .OptionRows = &qm::OptionTable(qm::TOptionSet::Tarnwell),
  };
  return qm::RunConverterProgram(argc, argv, tarnwell);
}
