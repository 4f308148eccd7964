// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replacing a small file's contents in one step: the new text goes to a
// temporary file in the same folder, is flushed to disk, and is renamed over
// the old file. Readers see the old file or the new one, never half of
// either, and a crash leaves the old file whole. These functions report
// failure by a reason ("<path>: <system message>"), empty on success, and
// never throw.

#include <optional>
#include <string>

namespace qm::fs {

// Creates the folders above `path` when missing, then replaces the file.
// When `path` is a symbolic link, the file it finally points to is replaced
// and the link stays. The file keeps its permission bits (0644 for a new
// file) unless `mode` is given. On failure the old file is untouched and no
// temporary file is left behind.
std::string ReplaceFileContents(const std::string& path, const std::string& text,
                                std::optional<unsigned> mode = std::nullopt);

// Reads a whole file into `contents`; a missing file gives std::nullopt and
// no reason.
std::string ReadFileContents(const std::string& path, std::optional<std::string>& contents);

// The permission bits of the file `path` names, if it exists.
std::optional<unsigned> PermissionBits(const std::string& path);

// Removes a file; a missing one is no failure.
std::string RemoveFileIfPresent(const std::string& path);

// Creates `folder` and the folders above it.
std::string MakeFolders(const std::string& folder);

// The name `path` finally refers to once every symbolic link on its last
// component is followed (a relative link is read from the link's folder).
// A name that is no link, or a link that points nowhere yet, gives the name
// the file should have.
std::string FinalLinkTarget(const std::string& path);

// When `path` is a symbolic link that finally points to no file, the name it
// points to; else ''. Writing through such a link would make folders and a
// file wherever it points, so writers that must stay in their place refuse it.
std::string DanglingLinkTarget(const std::string& path);

// Removes the temporaries (temporary.h) that writers killed mid-write left
// in `path`'s folder; a temporary whose writer still runs stays. The folder
// is looked through once per process. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

}  // namespace qm::fs
