#pragma once
// One codec library bound at run time: its handle, whether it is usable,
// and its release. The binding modules (ogg, codec, vorbisfile, vorbisenc)
// each keep one for the life of the process.

#include <functional>

#include "platform/dynlib/dynlib.h"

namespace qm {

class TLibraryBinding {
 public:
  // Looks up the entry points of a loaded library; true only when every one
  // was found.
  using TResolver = std::function<bool(HMODULE)>;

  // Loads `fileName` with the loader's default search order and, when a
  // handle comes back, resolves the entry points. A missing library is not
  // reported here: Loaded() stays false. A library that loads but lacks an
  // entry point counts as not loaded, so no call can reach a missing one.
  TLibraryBinding(const char* fileName, const TResolver& resolve);
  // Releases the library if a handle was obtained.
  ~TLibraryBinding();
  TLibraryBinding(const TLibraryBinding&) = delete;
  TLibraryBinding& operator=(const TLibraryBinding&) = delete;

  bool Loaded() const { return loaded_; }

 private:
  HMODULE handle_ = nullptr;
  bool loaded_ = false;
};

}  // namespace qm
