/*
 * Loads libvorbisenc on first use and fills one shared table of entry points. Api() itself loads
 * nothing, so Loaded() has to be called first.
 */
#include "encoders/vorbis_enc.h"

#include "encoders/library_binding.h"

namespace qm::vorbisenc {

namespace {
TEntryPoints entryPoints;

bool Resolve(HMODULE h) {
  TEntryPoints& e = entryPoints;
  // A single & looks up both names even after the first one fails.
  return ResolveProc(h, "vorbis_encode_init", e.vorbis_encode_init) &
         ResolveProc(h, "vorbis_encode_init_vbr", e.vorbis_encode_init_vbr);
}

TLibraryBinding& Binding() {
  static TLibraryBinding binding(kLibraryFile, Resolve);
  return binding;
}
}  // namespace

bool Loaded() { return Binding().Loaded(); }
const TEntryPoints& Api() { return entryPoints; }

}  // namespace qm::vorbisenc
