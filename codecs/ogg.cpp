// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/ogg.h"

namespace qm::ogg {

// Holds the one libogg binding that Loaded() and Api() share, constructed on the first call.
TCodecLibrary<TEntryPoints>& Library() {
  static TCodecLibrary<TEntryPoints> library({kLibraryFile, kLibraryNotLoaded, "libogg0"},
                                             QM_ENTRY_POINT_RESOLVER(QM_OGG_ENTRY_POINTS));
  return library;
}

}  // namespace qm::ogg
