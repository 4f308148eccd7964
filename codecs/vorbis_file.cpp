// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/vorbis_file.h"

namespace qm::vorbisfile {

// Supplies Loaded() with its one libvorbisfile binding, constructed on first use.
TCodecLibrary<TEntryPoints>& Library() {
  // The entry point list expands to nothing, matching a TEntryPoints without fields.
  static TCodecLibrary<TEntryPoints> library({kLibraryFile, kLibraryNotLoaded, "libvorbisfile3"},
                                             QM_ENTRY_POINT_RESOLVER(QM_VORBISFILE_ENTRY_POINTS));
  return library;
}

}  // namespace qm::vorbisfile
