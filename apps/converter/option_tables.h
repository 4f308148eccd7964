// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Each converter's table of options: every option it accepts, with the
// kind and range of its value, its help line, its manual entry and what it
// sets in the command line it is read into. The parser, --help, the manual
// page and the shell completion are all made from these rows.

#include "apps/converter/command_line.h"
#include "apps/converter/conversion_options.h"

namespace qm {

// The rows of `set`'s program, made on first use and kept.
const TOptionTable& OptionTable(TOptionSet set);

}  // namespace qm
