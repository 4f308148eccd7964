// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time binding of libFLAC, the decoder of FLAC sources (native and in
// Ogg). Types and signatures are those of the library's own header; the
// library is not linked but loaded by the first FLAC reader that opens a
// file, and each reader holds its load for its life. A program that never
// reads a FLAC file never loads it, nor the Ogg library that it needs.

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include "codecs/library_binding.h"

namespace qm::flac {

inline constexpr const char* kLibraryFile = "libFLAC.so.12";
// The user's message when the library cannot be had, worded as those of
// the other codec libraries.
inline constexpr const char* kLibraryNotLoaded = "libFLAC.dll library could not be loaded.";
inline constexpr const char* kLibraryPackage = "libflac12";

// The entry points the FLAC reader calls, and the metadata calls that find
// a sheet kept inside an image.
#define QM_FLAC_ENTRY_POINTS(X)                                                                              \
  X(FLAC__stream_decoder_new) X(FLAC__stream_decoder_delete) X(FLAC__stream_decoder_set_md5_checking)        \
  X(FLAC__stream_decoder_set_metadata_respond) X(FLAC__stream_decoder_init_stream)                           \
  X(FLAC__stream_decoder_init_ogg_stream) X(FLAC__stream_decoder_process_until_end_of_metadata)              \
  X(FLAC__stream_decoder_process_single) X(FLAC__stream_decoder_get_state) X(FLAC__stream_decoder_finish)    \
  X(FLAC__stream_decoder_seek_absolute) X(FLAC__stream_decoder_flush) X(FLAC__metadata_chain_new)                 \
  X(FLAC__metadata_chain_delete) X(FLAC__metadata_chain_read) X(FLAC__metadata_chain_read_ogg)                  \
  X(FLAC__metadata_iterator_new) X(FLAC__metadata_iterator_delete) X(FLAC__metadata_iterator_init)             \
  X(FLAC__metadata_iterator_next) X(FLAC__metadata_iterator_get_block)
struct TEntryPoints {
  QM_FLAC_ENTRY_POINTS(QM_ENTRY_POINT_FIELD)
};

TCodecLibrary<TEntryPoints>& Library();
// True while at least one load is held.
inline bool Loaded() { return Library().Loaded(); }
// The entry points; only to be called through while a load is held.
inline const TEntryPoints& Api() { return Library().Api(); }

}  // namespace qm::flac
