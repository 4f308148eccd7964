// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of a library run (--recursive and the options that go with it),
// the same in both programs' tables, and the check of what they mean
// together once the command line is read.

#include <vector>

#include "apps/converter/command_line.h"

namespace qm {

std::vector<TOptionRow> LibraryRows();

// Raises EUsageError for an option of a library given without --recursive,
// and for -o with it (a library has many outputs).
void FinishLibraryOptions(const TConverterCommandLine& line);

}  // namespace qm
