// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis_enc.h"

namespace qm::vorbisenc {

// Keeps a single libvorbisenc binding behind Loaded() and Api().
TCodecLibrary<TEntryPoints>& Library() {
  // A local static is initialised once, even when several threads make the first call together.
  static TCodecLibrary<TEntryPoints> library({kLibraryFile, kLibraryNotLoaded, "libvorbisenc2"},
                                             QM_ENTRY_POINT_RESOLVER(QM_VORBISENC_ENTRY_POINTS));
  return library;
}

}  // namespace qm::vorbisenc
