// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of the readers of source files: it takes the probe's hand-off
// once for all of them. The probe opened the file and read its head; the
// reader's first open takes that stream and the probe's answer instead of
// opening and probing the file again, and a close keeps the stream for the
// next open of the same file, so a conversion opens each source once. A
// reader given nothing (or another file name since) opens the file itself.
// The stream is the reader's: it goes with the reader.

#include <memory>
#include <string>

#include "pipeline/audio_classes.h"
#include "probe/source_probe.h"

namespace qm {

class TSourceReader : public TAudioFileIn {
 public:
  using TAudioFileIn::TAudioFileIn;

  // What the probe of `fileName` found and, when the probe kept it open,
  // the stream it read (at its start).
  void SetProbe(const std::string& fileName, const sources::TSourceProbe& probe,
                std::unique_ptr<TStream> stream = nullptr);

 protected:
  // Sets Stream to the file at its start: the stream handed on or kept by
  // the last close, else the file opened by name (EFOpenError naming it
  // when it cannot be).
  void OpenStream();
  // Ends the use of Stream; a file's stream is kept for the next open.
  void CloseStream();
  // The probe's answer for the file open now; null when none was handed on.
  const sources::TSourceProbe* HandedProbe() const;

 private:
  std::string ProbedName_;
  sources::TSourceProbe Probe_;
  std::string KeptName_;
  std::unique_ptr<TStream> Kept_;
};

}  // namespace qm
