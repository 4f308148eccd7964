// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What differs between the two converter programs: their texts, their
// shell verb and the pipeline each conversion holds.

#include <functional>
#include <memory>
#include <string>

#include "apps/converter/conversion_options.h"
#include "apps/converter/window_texts.h"
#include "desktop/shell_verb.h"
#include "pipeline/audio_classes.h"
#include "readers/wave_in.h"

namespace qm {

// The components of one conversion besides its source. They are built once
// the source is probed and open, read it, and are owned by the conversion's
// owner component; this object only points at them.
class TConverterPipeline {
 public:
  virtual ~TConverterPipeline() = default;
  // Gives every output its file name from the output name (song.OGG ...).
  virtual void SetFileNames(const std::string& outputName) = 0;
  // The output the conversion runs, stops and waits for; the conversion
  // attaches its handlers to this one only.
  virtual TAudioOutput& Output() = 0;
  // Routes the source the pipeline was built on through the converters its
  // format needs; raises EAudioException when none can read it. Whether
  // the output takes what reaches it is the output's own check.
  virtual void CheckSource(TAudioInput& /*source*/) {}
  // The encoding options of the command line; given once, before any input.
  virtual void Configure(const TConversionOptions& /*options*/) {}
  // The tags of the next output, as the caller gathered them (the command
  // line's over the file's); given before the run.
  virtual void SetTags(const TAudioTags& /*tags*/) {}
};

struct TConverterProgram {
  // What the usage text says the program does, after "Convertit ".
  std::string Purpose;
  TWindowTexts Window;
  std::string OutputExtension;  // always upper case, with the dot
  TShellVerb Verb;
  // Binds the codec libraries the pipeline needs, at the program's start.
  // Raises when one cannot be loaded. Empty: nothing to bind.
  std::function<void()> BindLibraries;
  // Creates the program's components with `owner` as their owner, wired to
  // `source` (open). Raises when a codec library is missing.
  std::function<std::unique_ptr<TConverterPipeline>(TComponent& owner, TAudioInput& source)> CreatePipeline;
  // Which encoding options the program takes, and those of this run.
  TOptionSet OptionSet = TOptionSet::Velmora;
  TConversionOptions Options{};
  // Every option the program accepts (command_line.h); null: OptionSet's.
  const TOptionTable* OptionRows = nullptr;
};

// The program start shared by both converters; returns the exit status
// (or ends the process by the stop signal it received).
int RunConverterProgram(int argc, char** argv, const TConverterProgram& program);

}  // namespace qm
