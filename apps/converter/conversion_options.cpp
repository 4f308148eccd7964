// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/conversion_options.h"

#include <algorithm>

#include "apps/converter/converter_texts.h"
#include "platform/fs/fs.h"

namespace qm {

using namespace option_messages;

TOptionsVerdict CheckConversionOptions(const TConversionOptions& options, const std::vector<std::string>& inputs,
                                       bool standardOutputIsTerminal) {
  if (!options.Output.empty() && inputs.size() > 1) return {2, kOutputForSeveral};
  // One title for a whole batch is almost always a mistake.
  if (options.Tags.Has("TITLE") && inputs.size() > 1) return {2, kTitleForSeveral};
  if (std::count(inputs.begin(), inputs.end(), kStandardStream) > 1) return {2, kStandardInputTwice};
  // Standard output is written for -o - and for standard input without -o.
  for (const std::string& input : inputs)
    if ((options.Output == kStandardStream || (options.Output.empty() && input == kStandardStream)) &&
        standardOutputIsTerminal)
      return {2, kOutputIsTerminal};
  if (!options.OutputDir.empty() && !fs::IsFolder(options.OutputDir))
    return {1, Say(kFolderNotFound, options.OutputDir.c_str())};
  if (!options.Output.empty() && options.Output != kStandardStream && !fs::IsFolder(fs::FolderOf(options.Output)))
    return {1, Say(kFolderNotFound, fs::FolderOf(options.Output).c_str())};
  return {};
}

std::string SheetOptionError(const TConversionOptions& options, const std::string& sheet) {
  if (!options.Output.empty()) return Say(kOutputForSheet, sheet.c_str());
  if (options.Tags.Has("TITLE")) return Say(kTitleForSheet, sheet.c_str());
  if (options.Tags.Has("TRACKNUMBER")) return Say(kTrackForSheet, sheet.c_str());
  return {};
}

std::string ConversionNotice(const TConversionOptions& options, TOptionSet set) {
  if (set != TOptionSet::Tarnwell || !options.Mp3RateChosen) return {};
  const int32_t asked = BitRateKbps(options.Mp3BitRate);
  const int32_t used = Mp3BitRateUsed(options.Mp3SampleRate, options.Mp3BitRate, options.Mp3Mode);
  if (used <= 0 || used == asked) return {};
  return Say(kBitrateNotAtRate, asked, options.Mp3SampleRate, used);
}

}  // namespace qm
