// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac.h"

namespace qm::flac {

// Every caller shares this one libFLAC binding and its load count; building it does not load the
// library.
TCodecLibrary<TEntryPoints>& Library() {
  static TCodecLibrary<TEntryPoints> library({kLibraryFile, kLibraryNotLoaded, kLibraryPackage},
                                             QM_ENTRY_POINT_RESOLVER(QM_FLAC_ENTRY_POINTS));
  return library;
}

}  // namespace qm::flac
