// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The general exception class of the platform layer. Every error that the
// programs catch and report (pipeline errors, stream errors, registry errors)
// derives from it; it carries a message text only.

#include <stdexcept>
#include <string>

namespace qm {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

}  // namespace qm
