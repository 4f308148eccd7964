// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/updater/command_line.h"


#include "apps/updater/updater_texts.h"
#include "platform/streams/streams.h"

#ifndef QM_VERSION
// A build that defines no version of its own reports 0 in VersionText().
#define QM_VERSION "0"
#endif

namespace qm {

// Goes through the arguments once, left to right, and returns at the first help, version or
// unknown option. So "--help --bogus" asks for help, while "--bogus --help" is a usage error. When
// the loop runs to its end, Action keeps its default, kUpdate.
TUpdaterCommandLine ParseUpdaterCommandLine(const std::vector<std::string>& args) {
  TUpdaterCommandLine result;
  bool options = true;
  for (const std::string& arg : args) {
    // Only the first "--" is swallowed: it clears the flag, so a second one is kept as an ordinary
    // argument.
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && (arg == "-h" || arg == "--help")) {
      result.Action = TUpdaterCommandLine::TAction::kHelp;
      return result;
    }
    if (options && arg == "--version") {
      result.Action = TUpdaterCommandLine::TAction::kVersion;
      return result;
    }
    // Help and version are matched earlier, so a file named "--help" can't hide the option. A lone
    // "-" is one character long and counts as an argument. The file test lets a manifest called
    // "-new.xml" through without "--" when it exists.
    if (options && arg.size() > 1 && arg[0] == '-' && !FileExists(arg)) {
      result.Action = TUpdaterCommandLine::TAction::kUsageError;
      result.Error = "unknown option '" + arg + "'";
      return result;
    }
    result.Args.push_back(arg);
  }
  return result;
}

std::string UsageText() {
  return "Usage: updater [MANIFEST]\n"
         "Applies an update that has already been unpacked on disk. Five seconds after\n"
         "it starts (so that the program that started it can exit), it runs the program\n"
         "named to run before the update, moves every file listed in the manifest from\n"
         "its origin to its destination, deletes the manifest and the folder update.tmp\n"
         "when it is empty, and runs the program named to run afterwards.\n"
         "\n"
         "The manifest is update.tmp/Update.xml, else Update.xml (both in the current\n"
         "folder), else MANIFEST. An update that was interrupted goes on where it\n"
         "stopped when the updater runs again.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "  --             end of options (for a manifest whose name starts with '-')\n"
         "\n"
         "Exit status: 0 when the update was applied or there was nothing to update,\n"
         "1 when it failed, 2 for a usage error. Stopped by SIGINT, SIGTERM or SIGHUP,\n"
         "the updater ends by that signal.\n";
}

std::string VersionText() { return std::string("updater (Quillmoor) ") + QM_VERSION + "\n"; }

std::string UsageHint() { return "Try 'updater --help' for more information."; }

}  // namespace qm
