/*
 * Ties a library's load and release to one object's lifetime; without a resolver, loading alone
 * suffices.
 */
#include "encoders/library_binding.h"

namespace qm {

TLibraryBinding::TLibraryBinding(const char* fileName, const TResolver& resolve) {
  handle_ = LoadLibraryEx(fileName);
  loaded_ = handle_ != nullptr && (!resolve || resolve(handle_));
}

TLibraryBinding::~TLibraryBinding() { FreeLibrary(handle_); }

}  // namespace qm
