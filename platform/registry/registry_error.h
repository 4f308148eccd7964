// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry layer's error: a value that cannot be written or read as a
// string, a key name that cannot be used, a registry file that cannot be
// read. Its message names the value, key or file concerned.

#include "platform/base/exception.h"

namespace qm {

class ERegistryException : public Exception {
  using Exception::Exception;
};

}  // namespace qm
