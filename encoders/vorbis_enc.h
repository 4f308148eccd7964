#pragma once
// Run-time binding of libvorbisenc: encoder setup, quality-driven or with
// managed bitrates. Types and signatures are those of the library's own
// header.

#include <vorbis/vorbisenc.h>

namespace qm::vorbisenc {

inline constexpr const char* kLibraryFile = "libvorbisenc.so.2";

// The entry points the Ogg Vorbis writer calls.
struct TEntryPoints {
  decltype(&::vorbis_encode_init) vorbis_encode_init = nullptr;
  decltype(&::vorbis_encode_init_vbr) vorbis_encode_init_vbr = nullptr;
};

// Loads the library on the first call (the program binds it at start) and
// tells whether it loaded with every entry point.
bool Loaded();
// The entry points; only to be called through when Loaded().
const TEntryPoints& Api();

}  // namespace qm::vorbisenc
