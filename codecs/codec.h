// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time binding of libvorbis: analysis, block encoding, bitrate
// management and the comment header. Types and signatures are those of the
// library's own header.

#include <vorbis/codec.h>

#include "codecs/library_binding.h"

namespace qm::codec {

inline constexpr const char* kLibraryFile = "libvorbis.so.0";
inline constexpr const char* kLibraryNotLoaded = "vorbis.dll library could not be loaded.";

// The entry points the Ogg Vorbis writer calls.
#define QM_VORBIS_ENTRY_POINTS(X)                                                                       \
  X(vorbis_info_init) X(vorbis_info_clear) X(vorbis_comment_init) X(vorbis_comment_add_tag)             \
  X(vorbis_comment_clear) X(vorbis_analysis_init) X(vorbis_block_init) X(vorbis_analysis_headerout)     \
  X(vorbis_analysis_buffer) X(vorbis_analysis_wrote) X(vorbis_analysis_blockout) X(vorbis_analysis)     \
  X(vorbis_bitrate_addblock) X(vorbis_bitrate_flushpacket) X(vorbis_block_clear) X(vorbis_dsp_clear)
struct TEntryPoints {
  QM_VORBIS_ENTRY_POINTS(QM_ENTRY_POINT_FIELD)
};

TCodecLibrary<TEntryPoints>& Library();
inline bool Loaded() { return Library().Loaded(); }
inline const TEntryPoints& Api() { return Library().Api(); }

}  // namespace qm::codec
