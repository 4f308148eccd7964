// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time binding of the LAME MP3 encoder library. Types and signatures are
// those of the library's own header; the library itself is not linked but
// loaded at run time (codecs/library_binding.h): the program takes a load
// where it starts, and every MP3 writer holds one for its life, so several
// writers may live at once.

#include <lame/lame.h>

#include "codecs/library_binding.h"

namespace qm::lame {

inline constexpr const char* kLibraryFile = "libmp3lame.so.0";
// The user's message when the library cannot be had; the text is the
// system's own and names the library as it always has.
inline constexpr const char* kLibraryNotLoaded = "lame_enc.dll library could not be loaded.";

// The entry points the MP3 writer calls.
#define QM_LAME_ENTRY_POINTS(X)                                                                           \
  X(lame_init) X(lame_set_num_samples) X(lame_set_in_samplerate) X(lame_set_num_channels) X(lame_set_brate) \
  X(lame_init_params) X(lame_encode_buffer) X(lame_encode_buffer_interleaved) X(lame_encode_flush)          \
  X(lame_get_lametag_frame) X(lame_close) X(id3tag_init) X(id3tag_set_title) X(id3tag_set_artist)           \
  X(id3tag_set_album) X(id3tag_set_year) X(id3tag_set_track) X(id3tag_set_comment) X(lame_set_mode)           \
  X(lame_set_out_samplerate) X(lame_get_brate) X(id3tag_set_genre) X(lame_set_VBR) X(lame_set_VBR_quality)     \
  X(lame_set_VBR_mean_bitrate_kbps) X(lame_set_quality)
struct TEntryPoints {
  QM_LAME_ENTRY_POINTS(QM_ENTRY_POINT_FIELD)
};

TCodecLibrary<TEntryPoints>& Library();
// True while at least one load is held.
inline bool Loaded() { return Library().Loaded(); }
// The entry points; only to be called through while a load is held.
inline const TEntryPoints& Api() { return Library().Api(); }

}  // namespace qm::lame
