// TWaveIn's path for WAV files holding MPEG Layer-3 data (wtACM): the whole
// data chunk is converted into a PCM WAV image in memory when the file is
// opened, and the image is then read exactly as a PCM file, in place of the
// file, which stays open beside it.

#include <exception>
#include <memory>

#include "wav/audio_wave.h"
#include "wav/wave_converter.h"

namespace qm {

void TWaveIn::OpenCompressed() {
  SavedStream.reset();  // a file left from a run that was reset, not closed
  std::unique_ptr<TMemoryStream> image;
  try {
    TWaveConverter converter;
    Stream->SetPosition(0);
    converter.LoadCompressedData(*Stream);
    converter.TargetFormat()->wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, converter.SourceFormat(), converter.TargetFormat(),
                         TWaveConverter::kFormatAreaSize, ACM_FORMATSUGGESTF_WFORMATTAG) == MMSYSERR_NOERROR &&
        converter.ConvertToPCM() == MMSYSERR_NOERROR) {
      image = std::make_unique<TMemoryStream>();
      converter.WritePCMImage(*image);
    }
  } catch (const std::exception&) {
    image.reset();
  }
  if (!image) {
    // No decodable data: the file is not one we can deliver, so it reports
    // wtUnsupported and delivers nothing, and no byte is taken for PCM.
    WavType_ = wtUnsupported;
    return;
  }
  SavedStream = std::move(Stream);
  Stream = std::move(image);
  Piped_ = false;    // the image is in memory, whatever the file was
  ReadWaveHeader();  // the image's PCM header: format, DataOffset 44
  if (WavType_ != wtPCM) return;
  OpenSamples();  // Size and TotalSamples of the PCM
  WavType_ = wtACM;
}

}  // namespace qm
