// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/reader_factory.h"

#include "probe/source_formats.h"
#include "readers/flac_in.h"
#include "readers/raw_cd_in.h"
#include "readers/wave_in.h"

namespace qm {

std::unique_ptr<TAudioFileIn> CreateSourceReader(sources::TProbedSource source, const std::string& path,
                                                 TComponent* owner) {
  std::unique_ptr<TSourceReader> in;
  switch (sources::SourceFormatRow(source.Probe.Format).Reader) {
    case sources::TReaderKind::Flac: in = std::make_unique<TFlacIn>(owner); break;
    case sources::TReaderKind::RawCd: in = std::make_unique<TRawCdIn>(source.Probe.RawBigEndian, owner); break;
    case sources::TReaderKind::Wave:
    case sources::TReaderKind::None:
      // Unknown sources too, and a sheet given as audio: the WAV reader
      // refuses them as unrecognised.
      in = std::make_unique<TWaveIn>(owner);
      break;
  }
  in->SetProbe(path, source.Probe, std::move(source.Stream));
  in->SetFileName(path);
  return in;
}

std::unique_ptr<TAudioFileIn> CreateSourceReader(const sources::TSourceProbe& probe, const std::string& path,
                                                 TComponent* owner) {
  return CreateSourceReader(sources::TProbedSource{probe, nullptr}, path, owner);
}

std::unique_ptr<TAudioFileIn> CreateSourceReader(const std::string& path, TComponent* owner) {
  return CreateSourceReader(sources::ProbeOpened(path), path, owner);
}

TAudioFileIn* CreateSourceReader(TComponent& owner, const std::string& path) {
  return CreateSourceReader(path, &owner).release();
}

}  // namespace qm
