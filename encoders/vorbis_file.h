#pragma once
// Run-time binding of libvorbisfile. The writer calls none of its entry
// points, but the library belongs to the same codec package and must load
// for the Ogg Vorbis writer to be created.

namespace qm::vorbisfile {

inline constexpr const char* kLibraryFile = "libvorbisfile.so.3";

// Loads the library on the first call (the program binds it at start) and
// tells whether it loaded.
bool Loaded();

}  // namespace qm::vorbisfile
