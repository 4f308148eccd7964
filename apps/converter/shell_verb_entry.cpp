// The entry point of the shell verb module: "install" and "uninstall".
#include <cstdio>

#include "apps/converter/shell_verb_module.h"

extern "C" __attribute__((visibility("default"))) int qm_converter_shell_verb(qm::TShellVerbCall* call) {
  try {
    if (std::string(call->word) == "install") qm::RegisterShellVerb(*call->verb);
    else qm::UnregisterShellVerb(*call->verb);
    return 0;
  } catch (const std::exception& e) {
    std::snprintf(call->error, sizeof call->error, "%s", e.what());
    return 1;
  }
}
