#pragma once
// Run-time binding of libogg: the Ogg framing of the Vorbis stream. Types
// and signatures are those of the library's own header.

#include <ogg/ogg.h>

namespace qm::ogg {

inline constexpr const char* kLibraryFile = "libogg.so.0";

// The entry points the Ogg Vorbis writer calls.
struct TEntryPoints {
  decltype(&::ogg_stream_init) ogg_stream_init = nullptr;
  decltype(&::ogg_stream_packetin) ogg_stream_packetin = nullptr;
  decltype(&::ogg_stream_pageout) ogg_stream_pageout = nullptr;
  decltype(&::ogg_stream_flush) ogg_stream_flush = nullptr;
  decltype(&::ogg_page_eos) ogg_page_eos = nullptr;
  decltype(&::ogg_stream_clear) ogg_stream_clear = nullptr;
};

// Loads the library on the first call (the program binds it at start) and
// tells whether it loaded with every entry point.
bool Loaded();
// The entry points; only to be called through when Loaded().
const TEntryPoints& Api();

}  // namespace qm::ogg
