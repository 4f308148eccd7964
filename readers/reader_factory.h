// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that decides which reader a source needs, from the probe of
// its first bytes (never from its name): FLAC, native or in Ogg, goes to
// TFlacIn; raw CD audio to TRawCdIn; everything else to TWaveIn, which reads
// the WAV family and AIFF and refuses the rest as unrecognised.

#include <memory>
#include <string>

#include "pipeline/audio_classes.h"
#include "probe/source_probe.h"

namespace qm {

// The reader for a source already probed, its file name set and the probe's
// answer handed on, so that opening it looks at its head no more.
std::unique_ptr<TAudioFileIn> CreateSourceReader(const sources::TSourceProbe& probe, const std::string& path,
                                                 TComponent* owner = nullptr);
// Probes `path` ("-": standard input, whose bytes are kept for the reader)
// and creates its reader.
std::unique_ptr<TAudioFileIn> CreateSourceReader(const std::string& path, TComponent* owner = nullptr);
// The same, owned by `owner`.
TAudioFileIn* CreateSourceReader(TComponent& owner, const std::string& path);

}  // namespace qm
