// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/source_reader.h"

#include "probe/source_stream.h"

namespace qm {

void TSourceReader::SetProbe(const std::string& fileName, const sources::TSourceProbe& probe,
                             std::unique_ptr<TStream> stream) {
  ProbedName_ = fileName;
  Probe_ = probe;
  KeptName_ = fileName;
  Kept_ = std::move(stream);
}

void TSourceReader::OpenStream() {
  if (Kept_ && KeptName_ == FileName()) {
    Stream = std::move(Kept_);
    Stream->SetPosition(0);
  } else {
    Kept_.reset();
    Stream = sources::OpenSourceStream(FileName());
  }
}

void TSourceReader::CloseStream() {
  // Standard input cannot start again: a new open of it finds what the
  // source stream kept of its head, as a first open does.
  if (Stream && !sources::IsStandardInput(FileName())) {
    KeptName_ = FileName();
    Kept_ = std::move(Stream);
  }
  Stream.reset();
}

const sources::TSourceProbe* TSourceReader::HandedProbe() const {
  return !ProbedName_.empty() && ProbedName_ == FileName() ? &Probe_ : nullptr;
}

}  // namespace qm
