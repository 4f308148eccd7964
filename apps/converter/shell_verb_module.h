#pragma once
// The shell verb's work ("install", "uninstall") is a module opened at run
// time: it needs the desktop's libraries, which a conversion does not.

#include "desktop/shell_verb.h"

namespace qm {

struct TShellVerbCall {
  const char* word = nullptr;
  const TShellVerb* verb = nullptr;
  char error[1024] = "";  // out: the message for the user when the call fails
};
// Returns 0, or 1 with `error` set.
using TShellVerbEntry = int (*)(TShellVerbCall* call);
inline constexpr char kShellVerbEntryName[] = "qm_converter_shell_verb";
inline constexpr char kShellVerbModuleFile[] = "libquillmoor-shell-verb.so";

}  // namespace qm
