// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Codec libraries bound at run time, one template for all of them.
//
// Each library module (ogg, codec, vorbisfile, vorbisenc, lame) lists its
// entry points once, as an X-macro; that list declares the typed fields of
// its TEntryPoints and resolves them by name. A TCodecLibrary then loads the
// file, resolves every entry point and counts the loads: the program takes
// one where it starts (and keeps it), each writer takes one for its life,
// and the library leaves the process with the last one given back.
//
// A library that is missing, that does not load, or that lacks an entry
// point counts as not loaded: nothing is counted, no call can reach a
// missing entry point, and ELibraryNotLoaded says which and why. Acquire and
// Release are safe from any thread.

#include <mutex>
#include <string>

#include "pipeline/audio_classes.h"
#include "platform/dynlib/dynlib.h"

namespace qm {

// A codec library that cannot be had. The message is the library's own
// text first ("ogg.dll library could not be loaded."), then, in brackets,
// the file looked for and the loader's reason.
class ELibraryNotLoaded : public EAudioException {
 public:
  ELibraryNotLoaded(const std::string& message, std::string package)
      : EAudioException(message), Package(std::move(package)) {}
  std::string Package;  // the Debian package that provides the library
};

// What the program knows of one codec library.
struct TLibraryInfo {
  const char* File;     // the file name the loader looks for
  const char* Message;  // the user's text when the library cannot be had
  const char* Package;  // the Debian package that provides the file
};

// In an entry-point list: one typed field per entry point, named as the
// library names it, null until resolved.
#define QM_ENTRY_POINT_FIELD(name) decltype(&::name) name = nullptr;
// In an entry-point list: resolves one entry point into `e` from `h`; the
// first name not found is kept in `missing`. Every lookup runs, so all
// fields end up filled or null.
#define QM_RESOLVE_ENTRY_POINT(name) \
  if (!::qm::ResolveProc(h, #name, e.name) && !missing) missing = #name;
// The resolver of a whole entry-point list, for TCodecLibrary.
#define QM_ENTRY_POINT_RESOLVER(LIST)                     \
  [](::qm::HMODULE h, auto& e) -> const char* {           \
    [[maybe_unused]] const char* missing = nullptr;       \
    (void)h;                                              \
    (void)e;                                              \
    LIST(QM_RESOLVE_ENTRY_POINT)                          \
    return missing;                                       \
  }

// The loading and counting that every library shares.
class TLibraryLoads {
 public:
  explicit TLibraryLoads(const TLibraryInfo& info) : info_(info) {}
  TLibraryLoads(const TLibraryLoads&) = delete;
  TLibraryLoads& operator=(const TLibraryLoads&) = delete;

  const TLibraryInfo& Info() const { return info_; }
  bool Loaded() const;

 protected:
  // Takes one load; the first loads the file and calls `resolve`, which
  // fills the entry points and names the first one missing (or null).
  // Raises ELibraryNotLoaded, with nothing counted, when it cannot.
  template <class F>
  void Acquire(F&& resolve) {
    std::lock_guard<std::mutex> lock(guard_);
    if (loads_ > 0) {
      ++loads_;
      return;
    }
    HMODULE h = LoadLibraryEx(info_.File);
    if (!h) Refuse(LastLibraryError());
    if (const char* missing = resolve(h)) {
      // Loaded but unusable: no call may reach a missing entry point.
      FreeLibrary(h);
      Refuse(std::string("no entry point ") + missing);
    }
    handle_ = h;
    loads_ = 1;
  }
  // Gives back one load; the last one unloads the library after calling
  // `forget`, which clears the entry points.
  template <class F>
  void ReleaseLoad(F&& forget) {
    std::lock_guard<std::mutex> lock(guard_);
    if (loads_ == 0 || --loads_ > 0) return;
    forget();
    FreeLibrary(handle_);
    handle_ = nullptr;
  }

 private:
  [[noreturn]] void Refuse(const std::string& reason) const;

  TLibraryInfo info_;
  mutable std::mutex guard_;  // handle_ and loads_
  HMODULE handle_ = nullptr;
  int loads_ = 0;
};

// One codec library with its entry points.
template <class TEntryPoints>
class TCodecLibrary : public TLibraryLoads {
 public:
  using TResolver = const char* (*)(HMODULE, TEntryPoints&);
  TCodecLibrary(const TLibraryInfo& info, TResolver resolve) : TLibraryLoads(info), resolve_(resolve) {}

  // Takes one load (see TLibraryLoads); raises ELibraryNotLoaded.
  void Acquire() {
    TLibraryLoads::Acquire([this](HMODULE h) {
      TEntryPoints api;
      const char* missing = resolve_(h, api);
      if (!missing) api_ = api;
      return missing;
    });
  }
  // Gives back one load; without a load, nothing happens.
  void Release() {
    ReleaseLoad([this] { api_ = {}; });
  }
  // The entry points; only to be called through while a load is held.
  const TEntryPoints& Api() const { return api_; }

 private:
  TResolver resolve_;
  TEntryPoints api_;
};

}  // namespace qm
