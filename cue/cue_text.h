// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of a cue sheet as UTF-8. Rippers write sheets in UTF-8 (with or
// without a byte-order mark) or in the Windows code page of the machine they
// ran on; a sheet that is not valid UTF-8 is taken as windows-1252.

#include <string>

namespace qm::cue {

// The sheet's bytes as UTF-8, without a byte-order mark.
std::string SheetTextAsUtf8(const std::string& bytes);

}  // namespace qm::cue
