// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time binding of libvorbisfile. The writer calls none of its entry
// points, but the library belongs to the same codec package and must load
// for the Ogg Vorbis writer to be created.

#include "codecs/library_binding.h"

namespace qm::vorbisfile {

inline constexpr const char* kLibraryFile = "libvorbisfile.so.3";
inline constexpr const char* kLibraryNotLoaded = "vorbisfile.dll library could not be loaded.";

#define QM_VORBISFILE_ENTRY_POINTS(X)
struct TEntryPoints {};

TCodecLibrary<TEntryPoints>& Library();
inline bool Loaded() { return Library().Loaded(); }

}  // namespace qm::vorbisfile
