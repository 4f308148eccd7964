// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time binding of libvorbisenc: encoder setup, quality-driven or with
// managed bitrates. Types and signatures are those of the library's own
// header.

#include <vorbis/vorbisenc.h>

#include "codecs/library_binding.h"

namespace qm::vorbisenc {

inline constexpr const char* kLibraryFile = "libvorbisenc.so.2";
inline constexpr const char* kLibraryNotLoaded = "vorbisenc.dll library could not be loaded.";

// The entry points the Ogg Vorbis writer calls.
#define QM_VORBISENC_ENTRY_POINTS(X)                                                                   \
  X(vorbis_encode_init) X(vorbis_encode_init_vbr) X(vorbis_encode_setup_managed) X(vorbis_encode_setup_vbr) \
  X(vorbis_encode_ctl) X(vorbis_encode_setup_init)
struct TEntryPoints {
  QM_VORBISENC_ENTRY_POINTS(QM_ENTRY_POINT_FIELD)
};

TCodecLibrary<TEntryPoints>& Library();
inline bool Loaded() { return Library().Loaded(); }
inline const TEntryPoints& Api() { return Library().Api(); }

}  // namespace qm::vorbisenc
