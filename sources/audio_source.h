#pragma once
// The one place that decides which reader a source needs: by the file's
// first bytes, never by its name. FLAC (native, behind an ID3 tag, or in
// Ogg) goes to TFlacIn; everything else to TWaveIn, which knows RIFF, RF64,
// BW64, Wave64 and AIFF, and refuses the rest as unrecognised.

#include <memory>
#include <string>

#include "pipeline/audio_classes.h"

namespace qm {

enum class TSourceKind { Wave, Flac };

// Looks at the first bytes of `path` ("-": standard input, whose bytes are
// kept for the reader). A file that cannot be read is a Wave source: its
// reader reports the error when it opens it.
TSourceKind SourceKindOf(const std::string& path);

// Creates the reader `path` needs, owned by `owner`, its file name set.
TAudioFileIn* CreateSourceReader(TComponent& owner, const std::string& path);
// The same reader with no owner (or `owner`), for a caller that holds it itself.
std::unique_ptr<TAudioFileIn> CreateSourceReader(const std::string& path, TComponent* owner = nullptr);

}  // namespace qm
