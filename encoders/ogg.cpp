#include "encoders/ogg.h"

#include "encoders/library_binding.h"

namespace qm::ogg {

namespace {
TEntryPoints entryPoints;

bool Resolve(HMODULE h) {
  TEntryPoints& e = entryPoints;
  // Every lookup runs (no short cut), so all slots are filled or null.
  return ResolveProc(h, "ogg_stream_init", e.ogg_stream_init) &
         ResolveProc(h, "ogg_stream_packetin", e.ogg_stream_packetin) &
         ResolveProc(h, "ogg_stream_pageout", e.ogg_stream_pageout) &
         ResolveProc(h, "ogg_stream_flush", e.ogg_stream_flush) &
         ResolveProc(h, "ogg_page_eos", e.ogg_page_eos) &
         ResolveProc(h, "ogg_stream_clear", e.ogg_stream_clear);
}

TLibraryBinding& Binding() {
  static TLibraryBinding binding(kLibraryFile, Resolve);
  return binding;
}
}  // namespace

bool Loaded() { return Binding().Loaded(); }
const TEntryPoints& Api() { return entryPoints; }

}  // namespace qm::ogg
