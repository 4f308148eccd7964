// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the updater's messages go. With a display a message is a modal box
// and a report is not shown (the window says nothing beyond its boxes);
// without one both are a line on standard error, "updater: SUBJECT: TEXT".
// Every message of the updater passes through here.

#include <string>

namespace qm::updater {

// A message the user must acknowledge.
void ShowMessage(const std::string& text);
// What could not be done with `subject` (a file, a program) and why.
void ReportToTerminal(const std::string& subject, const std::string& text);
// A line for a terminal user (command-line errors), on standard error,
// whether there is a display or not.
void WriteErrorLine(const std::string& text);

}  // namespace qm::updater
