// Placeholder until the registry layer lands.
#include "apps/converter/shell_verb.h"

#include "platform/base/exception.h"

namespace qm {

void RegisterShellVerb(const TShellVerb&) { throw Exception("The shell verb cannot be registered yet."); }
void UnregisterShellVerb(const TShellVerb&) { throw Exception("The shell verb cannot be removed yet."); }

}  // namespace qm
