#include "apps/converter/command_line.h"

#include <charconv>

#include "platform/streams/streams.h"

namespace qm {

namespace {

// A whole positive decimal number, or 0.
int Count(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

}  // namespace

TConverterCommandLine ParseConverterCommandLine(const std::vector<std::string>& args) {
  TConverterCommandLine line;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-" || FileExists(arg)) {
      line.Files.push_back(arg);
      continue;
    }
    std::string jobs;
    bool isJobs = false;
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      line.Help = true;
    } else if (arg == "--version") {
      line.Version = true;
    } else if (arg == "-Q" || arg == "--quiet") {
      line.Quiet = true;
    } else if (arg == "-j" || arg == "--jobs") {
      if (i + 1 == args.size()) {
        line.Error = "l'option " + arg + " attend un nombre";
        return line;
      }
      jobs = args[++i];
      isJobs = true;
    } else if (arg.rfind("--jobs=", 0) == 0) {
      jobs = arg.substr(7);
      isJobs = true;
    } else if (arg.rfind("-j", 0) == 0) {
      jobs = arg.substr(2);
      isJobs = true;
    } else {
      // The encoder and output options were taken out before this parse.
      line.Error = "option inconnue : " + arg;
      return line;
    }
    if (isJobs && (line.Jobs = Count(jobs)) == 0) {
      line.Error = "nombre de conversions invalide : " + jobs;
      return line;
    }
  }
  return line;
}

}  // namespace qm
