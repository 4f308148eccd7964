// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/codec.h"

namespace qm::codec {

// Holds the process's single libvorbis binding, built on the first call; the library itself loads
// only on Acquire.
TCodecLibrary<TEntryPoints>& Library() {
  static TCodecLibrary<TEntryPoints> library({kLibraryFile, kLibraryNotLoaded, "libvorbis0a"},
                                             QM_ENTRY_POINT_RESOLVER(QM_VORBIS_ENTRY_POINTS));
  return library;
}

}  // namespace qm::codec
