#pragma once
// Run-time binding of libvorbis: analysis, block encoding, bitrate
// management and the comment header. Types and signatures are those of the
// library's own header.

#include <vorbis/codec.h>

namespace qm::codec {

inline constexpr const char* kLibraryFile = "libvorbis.so.0";

// The entry points the Ogg Vorbis writer calls.
struct TEntryPoints {
  decltype(&::vorbis_info_init) vorbis_info_init = nullptr;
  decltype(&::vorbis_info_clear) vorbis_info_clear = nullptr;
  decltype(&::vorbis_comment_init) vorbis_comment_init = nullptr;
  decltype(&::vorbis_comment_add_tag) vorbis_comment_add_tag = nullptr;
  decltype(&::vorbis_comment_clear) vorbis_comment_clear = nullptr;
  decltype(&::vorbis_analysis_init) vorbis_analysis_init = nullptr;
  decltype(&::vorbis_block_init) vorbis_block_init = nullptr;
  decltype(&::vorbis_analysis_headerout) vorbis_analysis_headerout = nullptr;
  decltype(&::vorbis_analysis_buffer) vorbis_analysis_buffer = nullptr;
  decltype(&::vorbis_analysis_wrote) vorbis_analysis_wrote = nullptr;
  decltype(&::vorbis_analysis_blockout) vorbis_analysis_blockout = nullptr;
  decltype(&::vorbis_analysis) vorbis_analysis = nullptr;
  decltype(&::vorbis_bitrate_addblock) vorbis_bitrate_addblock = nullptr;
  decltype(&::vorbis_bitrate_flushpacket) vorbis_bitrate_flushpacket = nullptr;
  decltype(&::vorbis_block_clear) vorbis_block_clear = nullptr;
  decltype(&::vorbis_dsp_clear) vorbis_dsp_clear = nullptr;
};

// Loads the library on the first call (the program binds it at start) and
// tells whether it loaded with every entry point.
bool Loaded();
// The entry points; only to be called through when Loaded().
const TEntryPoints& Api();

}  // namespace qm::codec
