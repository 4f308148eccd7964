// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora: converts audio files and cue sheets into Ogg Vorbis files.
#include "apps/converter/converter_program.h"
#include "apps/converter/option_tables.h"
#include "apps/converter/velmora_pipeline.h"
#include "encoders/audio_vorbis.h"

// Fills in the description of the Ogg Vorbis converter and runs the shared converter program with
// it, returning that program's status. Library binding and pipeline creation are supplied as
// functions for it to call. The description is a local of main, so it lives until the run returns,
// and members not named here keep their defaults.
int main(int argc, char** argv) {
  const qm::TConverterProgram velmora{
      .Purpose = "chaque fichier audio ou feuille de pistes en fichier Ogg Vorbis.",
      .Window = {.StartTitle = "Velmora",
                 .Caption = "Velmora",
                 .LabelCaption = "Conversion du fichier WAV en OGG en cours  ...",
                 .LabelWidth = 228,
                 .ProgressTitle = "% conversion Velmora",
                 .DoneHandler = qm::TWindowTexts::TDoneHandler::VorbisOut1Done},
      .OutputExtension = ".OGG",
      .Verb = {"ConvertOGGIt", "Convertir en &OGG", "Velmora"},
      .BindLibraries = qm::BindVorbisLibraries,
      .CreatePipeline = qm::CreateVelmoraPipeline,
      .OptionRows = &qm::OptionTable(qm::TOptionSet::Velmora),
  };
  return qm::RunConverterProgram(argc, argv, velmora);
}
