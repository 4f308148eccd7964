#pragma once
// The converters' command line: options, then the WAV files to convert.
//
//   -h, --help         usage on standard output
//   --version          name and version on standard output
//   -j N, --jobs N     at most N conversions at once (also -jN, --jobs=N)
//   -Q, --quiet        errors only: no progress line, no summaries
//   --                 every later argument is a file
//
// An argument that starts with '-' is a file when a file of that name
// exists; otherwise it must be one of the options above. The words
// "install" and "uninstall" as the first argument are handled before this.

#include <string>
#include <vector>

namespace qm {

struct TConverterCommandLine {
  bool Help = false;
  bool Version = false;
  bool Quiet = false;
  int Jobs = 0;  // 0: one per core
  std::vector<std::string> Files;
  std::string Error;  // a usage error: the one-line message; empty when none
};

TConverterCommandLine ParseConverterCommandLine(const std::vector<std::string>& args);

}  // namespace qm
