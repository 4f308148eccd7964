#pragma once
// Run-time binding of the LAME MP3 encoder library. Types and signatures are
// those of the library's own header; the library itself is not linked but
// loaded when the first MP3 writer is created.
//
// Loads are counted: every successful LoadLameLibrary is balanced by one
// UnloadLameLibrary, and the library stays in the process until the last
// one, so several writers may live at once. Both calls are made by the MP3
// writer's constructor and destructor, on the thread that creates and
// destroys components; they are also safe from other threads.

#include <lame/lame.h>

namespace qm::lame {

inline constexpr const char* kLibraryFile = "libmp3lame.so.0";
// The user's message when the library cannot be had; the text is the
// system's own and names the library as it always has.
inline constexpr const char* kLibraryNotLoaded = "lame_enc.dll library could not be loaded.";

// The entry points the MP3 writer calls.
struct TEntryPoints {
  decltype(&::lame_init) lame_init = nullptr;
  decltype(&::lame_set_num_samples) lame_set_num_samples = nullptr;
  decltype(&::lame_set_in_samplerate) lame_set_in_samplerate = nullptr;
  decltype(&::lame_set_num_channels) lame_set_num_channels = nullptr;
  decltype(&::lame_set_brate) lame_set_brate = nullptr;
  decltype(&::lame_init_params) lame_init_params = nullptr;
  decltype(&::lame_encode_buffer) lame_encode_buffer = nullptr;
  decltype(&::lame_encode_buffer_interleaved) lame_encode_buffer_interleaved = nullptr;
  decltype(&::lame_encode_flush) lame_encode_flush = nullptr;
  decltype(&::lame_get_lametag_frame) lame_get_lametag_frame = nullptr;
  decltype(&::lame_close) lame_close = nullptr;
  decltype(&::id3tag_init) id3tag_init = nullptr;
  decltype(&::id3tag_set_title) id3tag_set_title = nullptr;
  decltype(&::id3tag_set_artist) id3tag_set_artist = nullptr;
  decltype(&::id3tag_set_album) id3tag_set_album = nullptr;
  decltype(&::id3tag_set_year) id3tag_set_year = nullptr;
  decltype(&::id3tag_set_track) id3tag_set_track = nullptr;
  decltype(&::id3tag_set_comment) id3tag_set_comment = nullptr;
};

// Takes one load of the library: the first loads it with the loader's
// default search order and resolves every entry point by name; later ones
// only count. A library that is missing, or that lacks an entry point,
// counts as not loaded (nothing is counted) and is tried again next time.
// Returns Loaded().
bool LoadLameLibrary();
// Gives back one load; the last one unloads the library. Without a load,
// nothing happens.
void UnloadLameLibrary();
// True while at least one load is held.
bool Loaded();
// The entry points; only to be called through while a load is held.
const TEntryPoints& Api();

}  // namespace qm::lame
