// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/lame.h"

namespace qm::lame {

// Keeps one LAME binding for all writers, so their loads are counted together and the last release
// unloads it.
TCodecLibrary<TEntryPoints>& Library() {
  static TCodecLibrary<TEntryPoints> library({kLibraryFile, kLibraryNotLoaded, "libmp3lame0"},
                                             QM_ENTRY_POINT_RESOLVER(QM_LAME_ENTRY_POINTS));
  return library;
}

}  // namespace qm::lame
