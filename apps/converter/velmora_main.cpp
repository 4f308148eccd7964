// Velmora: converts one WAV file into an Ogg Vorbis file next to it.
#include "apps/converter/converter_program.h"
#include "apps/converter/velmora_pipeline.h"

int main(int argc, char** argv) {
  const qm::TConverterProgram velmora{
      .StartTitle = "Velmora",
      .Caption = "Velmora",
      .LabelCaption = "Conversion du fichier WAV en OGG en cours  ...",
      .LabelWidth = 228,
      .OutputExtension = ".OGG",
      .ProgressTitle = "% conversion Velmora",
      .Verb = {"ConvertOGGIt", "Convertir en &OGG", "Velmora"},
      .CreatePipeline = qm::CreateVelmoraPipeline,
  };
  return qm::RunConverterProgram(argc, argv, velmora);
}
