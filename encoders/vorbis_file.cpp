/*
 * Loads libvorbisfile through a binding made on first use, with a null resolver because no entry
 * point is fetched.
 */
#include "encoders/vorbis_file.h"

#include "encoders/library_binding.h"

namespace qm::vorbisfile {

namespace {
TLibraryBinding& Binding() {
  static TLibraryBinding binding(kLibraryFile, nullptr);
  return binding;
}
}  // namespace

bool Loaded() { return Binding().Loaded(); }

}  // namespace qm::vorbisfile
