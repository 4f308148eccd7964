// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a program under test: SIGKILL at its Nth rename, just
// before it (KILL_AT_RENAME=N) or just after it (and KILL_AFTER_RENAME=1).
// A kill between two steps of a session, at a moment chosen exactly.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  using TRename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<TRename>(::dlsym(RTLD_NEXT, "rename"));
  static int calls = 0;
  const char* at = std::getenv("KILL_AT_RENAME");
  const bool after = std::getenv("KILL_AFTER_RENAME") != nullptr;
  const bool now = at && std::atoi(at) == ++calls;
  if (now && !after) ::raise(SIGKILL);
  const int result = real(from, to);
  if (now) ::raise(SIGKILL);
  return result;
}
