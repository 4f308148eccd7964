#pragma once
// Replacing a file's contents in one step: the new text goes to a temporary
// file in the same folder, is flushed to disk, and is renamed over the old
// file. Readers see the old file or the new one, never half of either, and
// a crash leaves the old file whole.

#include <string>

namespace qm {

// Creates the folders above `path` when missing, then replaces the file.
// The file keeps its permission bits (0644 for a new file). Returns an empty
// string on success, else the reason ("<path>: <system message>"); on
// failure the old file is untouched and no temporary file is left behind.
std::string ReplaceFileContents(const std::string& path, const std::string& text);

// Creates `folder` and the folders above it; returns the reason on failure.
std::string MakeFolders(const std::string& folder);

}  // namespace qm
