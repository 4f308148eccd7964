/*
 * Fills one table of libvorbis function pointers the first time Loaded() is called and gives it
 * out through Api(). Api() by itself loads nothing, so Loaded() has to be called first and return
 * true; until then the pointers are null. The outcome of that first attempt is kept: after a
 * failure, later calls return false without trying the library again.
 */
#include "encoders/codec.h"

#include "encoders/library_binding.h"

namespace qm::codec {

namespace {
TEntryPoints entryPoints;

bool Resolve(HMODULE h) {
  TEntryPoints& e = entryPoints;
  // Every lookup runs (no short cut), so all slots are filled or null.
  return ResolveProc(h, "vorbis_info_init", e.vorbis_info_init) &
         ResolveProc(h, "vorbis_info_clear", e.vorbis_info_clear) &
         ResolveProc(h, "vorbis_comment_init", e.vorbis_comment_init) &
         ResolveProc(h, "vorbis_comment_add_tag", e.vorbis_comment_add_tag) &
         ResolveProc(h, "vorbis_comment_clear", e.vorbis_comment_clear) &
         ResolveProc(h, "vorbis_analysis_init", e.vorbis_analysis_init) &
         ResolveProc(h, "vorbis_block_init", e.vorbis_block_init) &
         ResolveProc(h, "vorbis_analysis_headerout", e.vorbis_analysis_headerout) &
         ResolveProc(h, "vorbis_analysis_buffer", e.vorbis_analysis_buffer) &
         ResolveProc(h, "vorbis_analysis_wrote", e.vorbis_analysis_wrote) &
         ResolveProc(h, "vorbis_analysis_blockout", e.vorbis_analysis_blockout) &
         ResolveProc(h, "vorbis_analysis", e.vorbis_analysis) &
         ResolveProc(h, "vorbis_bitrate_addblock", e.vorbis_bitrate_addblock) &
         ResolveProc(h, "vorbis_bitrate_flushpacket", e.vorbis_bitrate_flushpacket) &
         ResolveProc(h, "vorbis_block_clear", e.vorbis_block_clear) &
         ResolveProc(h, "vorbis_dsp_clear", e.vorbis_dsp_clear);
}

TLibraryBinding& Binding() {
  // Built on first use; the language makes concurrent first callers wait until Resolve has
  // finished, so none sees a half-filled table.
  static TLibraryBinding binding(kLibraryFile, Resolve);
  return binding;
}
}  // namespace

bool Loaded() { return Binding().Loaded(); }
const TEntryPoints& Api() { return entryPoints; }

}  // namespace qm::codec
