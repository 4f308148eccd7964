// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time binding of libogg: the Ogg framing of the Vorbis stream. Types
// and signatures are those of the library's own header.

#include <ogg/ogg.h>

#include "codecs/library_binding.h"

namespace qm::ogg {

inline constexpr const char* kLibraryFile = "libogg.so.0";
inline constexpr const char* kLibraryNotLoaded = "ogg.dll library could not be loaded.";

// The entry points the Ogg Vorbis writer calls.
#define QM_OGG_ENTRY_POINTS(X) \
  X(ogg_stream_init) X(ogg_stream_packetin) X(ogg_stream_pageout) X(ogg_stream_flush) X(ogg_page_eos) \
  X(ogg_stream_clear)
struct TEntryPoints {
  QM_OGG_ENTRY_POINTS(QM_ENTRY_POINT_FIELD)
};

TCodecLibrary<TEntryPoints>& Library();
inline bool Loaded() { return Library().Loaded(); }
inline const TEntryPoints& Api() { return Library().Api(); }

}  // namespace qm::ogg
