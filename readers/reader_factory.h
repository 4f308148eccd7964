// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that makes the reader a source needs, from the probe of its
// first bytes (never from its name): the format table's row names the kind
// of reader, and this file maps each kind to its class.

#include <memory>
#include <string>

#include "pipeline/audio_classes.h"
#include "probe/source_probe.h"

namespace qm {

// The reader for a source the probe opened, its file name set and the
// probe's answer and open stream handed on, so that opening it opens and
// looks at the file no more.
std::unique_ptr<TAudioFileIn> CreateSourceReader(sources::TProbedSource source, const std::string& path,
                                                 TComponent* owner = nullptr);
// The same for a source probed without keeping it open.
std::unique_ptr<TAudioFileIn> CreateSourceReader(const sources::TSourceProbe& probe, const std::string& path,
                                                 TComponent* owner = nullptr);
// Opens and probes `path` ("-": standard input) and creates its reader,
// which takes the open stream.
std::unique_ptr<TAudioFileIn> CreateSourceReader(const std::string& path, TComponent* owner = nullptr);
// The same, owned by `owner`.
TAudioFileIn* CreateSourceReader(TComponent& owner, const std::string& path);

}  // namespace qm
