// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message of the registry error that a call raises.

#include <string>

#include "platform/registry/registry_error.h"

namespace qm::test {

// The ERegistryException's message, or "(no error)" when `call` returns.
template <typename Call>
std::string RegistryErrorOf(Call&& call) {
  try {
    call();
  } catch (const ERegistryException& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace qm::test
