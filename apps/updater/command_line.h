// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The updater's command line: `updater [OPTIONS] [MANIFEST]`.
//
// Read before anything else happens, so that help, version and usage
// errors never open a window and never apply an update.

#include <string>
#include <vector>

namespace qm {

struct TUpdaterCommandLine {
  enum class TAction {
    kUpdate,           // apply the update; Args holds the candidate manifest first
    kHelp,             // print UsageText() on standard output, status 0
    kVersion,          // print VersionText() on standard output, status 0
    kUsageError,       // Error, then the usage hint, on standard error; status 2
  };
  TAction Action = TAction::kUpdate;
  std::vector<std::string> Args;  // the arguments that are not options, in order
  std::string Error;              // one line, without the program's name
};

// `args`: the command line after the program name. An argument that starts
// with '-' is an option unless it names an existing file; "--" ends the
// options. A manifest named on the command line that is no existing file
// is passed over for the fixed names, and is an error only when neither
// of those holds an update.
TUpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string VersionText();
// The line after a usage error.
std::string UsageHint();

}  // namespace qm
