// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/reader_factory.h"

#include "readers/flac_in.h"
#include "readers/raw_cd_in.h"
#include "readers/wave_in.h"

namespace qm {

// Chooses the reader by the probed format and gives it the path; the overload taking only a path
// probes first, and the one returning a raw pointer builds on that.
std::unique_ptr<TAudioFileIn> CreateSourceReader(const sources::TSourceProbe& probe, const std::string& path,
                                                 TComponent* owner) {
  std::unique_ptr<TAudioFileIn> in;
  if (probe.IsFlac()) {
    auto flac = std::make_unique<TFlacIn>(owner);
    flac->SetProbe(path, probe);
    in = std::move(flac);
  } else if (probe.Format == sources::TSourceFormat::RawCd) {
    in = std::make_unique<TRawCdIn>(probe.RawBigEndian, owner);
  } else {
    // Unknown sources too: the WAV reader refuses them as unrecognised.
    auto wave = std::make_unique<TWaveIn>(owner);
    wave->SetProbe(path, probe);
    in = std::move(wave);
  }
  // Must be the same string as given to SetProbe: TWaveIn ignores the probe's answer when the
  // names differ.
  in->SetFileName(path);
  return in;
}

std::unique_ptr<TAudioFileIn> CreateSourceReader(const std::string& path, TComponent* owner) {
  return CreateSourceReader(sources::ProbeSource(path), path, owner);
}

TAudioFileIn* CreateSourceReader(TComponent& owner, const std::string& path) {
  // Without release() the temporary unique_ptr would delete the reader as this statement ends.
  return CreateSourceReader(path, &owner).release();
}

}  // namespace qm
