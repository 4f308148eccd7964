/*
 * Keeps one shared copy of the LAME library loaded for as long as somebody holds it. The first
 * successful LoadLameLibrary loads it and fills the table, further ones only raise the count, and
 * the last UnloadLameLibrary frees it. Handle, count and table change together under one mutex.
 */
#include "encoders/lame.h"

#include <mutex>

#include "platform/dynlib/dynlib.h"

namespace qm::lame {

namespace {

struct TBinding {
  std::mutex guard;  // the fields below
  HMODULE handle = nullptr;
  int loads = 0;
  TEntryPoints api;
};

TBinding& Binding() {
  static TBinding binding;
  return binding;
}

bool Resolve(HMODULE h, TEntryPoints& e) {
  // Every lookup runs (no short cut), so all slots are filled or null.
  return ResolveProc(h, "lame_init", e.lame_init) &
         ResolveProc(h, "lame_set_num_samples", e.lame_set_num_samples) &
         ResolveProc(h, "lame_set_in_samplerate", e.lame_set_in_samplerate) &
         ResolveProc(h, "lame_set_num_channels", e.lame_set_num_channels) &
         ResolveProc(h, "lame_set_brate", e.lame_set_brate) &
         ResolveProc(h, "lame_init_params", e.lame_init_params) &
         ResolveProc(h, "lame_encode_buffer", e.lame_encode_buffer) &
         ResolveProc(h, "lame_encode_buffer_interleaved", e.lame_encode_buffer_interleaved) &
         ResolveProc(h, "lame_encode_flush", e.lame_encode_flush) &
         ResolveProc(h, "lame_get_lametag_frame", e.lame_get_lametag_frame) &
         ResolveProc(h, "lame_close", e.lame_close) &
         ResolveProc(h, "id3tag_init", e.id3tag_init) &
         ResolveProc(h, "id3tag_set_title", e.id3tag_set_title) &
         ResolveProc(h, "id3tag_set_artist", e.id3tag_set_artist) &
         ResolveProc(h, "id3tag_set_album", e.id3tag_set_album) &
         ResolveProc(h, "id3tag_set_year", e.id3tag_set_year) &
         ResolveProc(h, "id3tag_set_track", e.id3tag_set_track) &
         ResolveProc(h, "id3tag_set_comment", e.id3tag_set_comment);
}

}  // namespace

bool LoadLameLibrary() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.guard);
  if (b.loads > 0) {
    ++b.loads;
    return true;
  }
  HMODULE h = LoadLibraryEx(kLibraryFile);
  if (!h) return false;
  // Resolved into a local table, so a failed attempt leaves the shared one untouched.
  TEntryPoints api;
  if (!Resolve(h, api)) {
    // Loaded but unusable: no call may reach a missing entry point.
    FreeLibrary(h);
    return false;
  }
  b.handle = h;
  b.api = api;
  b.loads = 1;
  return true;
}

void UnloadLameLibrary() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.guard);
  // With two holders, the first call takes the count from 2 to 1 and returns; the second reaches 0
  // and goes on to free. At 0 the test stops before the decrement, so the count never turns
  // negative.
  if (b.loads == 0 || --b.loads > 0) return;
  FreeLibrary(b.handle);
  b.handle = nullptr;
  // Api() hands out a reference to this table, so its pointers must not outlive the library's
  // code.
  b.api = {};
}

bool Loaded() {
  TBinding& b = Binding();
  std::lock_guard<std::mutex> lock(b.guard);
  return b.loads > 0;
}

const TEntryPoints& Api() { return Binding().api; }

}  // namespace qm::lame
