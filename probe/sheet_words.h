// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a cue sheet's line splits into words, for the probe that recognises a
// sheet and for the sheet reader alike.

#include <string_view>
#include <vector>

namespace qm::sources {

// The words of one line, split at spaces and tabs. A word in double quotes
// may hold spaces, comes without its quotes, and ends at the line's last
// quote: sheets have no escapes, so a title with quotes inside
// ("She said "hi" twice") is read whole. The views point into `line`.
std::vector<std::string_view> SheetWords(std::string_view line);

}  // namespace qm::sources
