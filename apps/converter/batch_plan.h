// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plan of one command's batch, made once before anything is converted:
// every input becomes its items (a plain file one, a cue sheet or a FLAC
// image with its own sheet one per track, a sheet that cannot be converted
// one refused item), and every item gets the path of its output here and
// nowhere else: from the source's name, -o, --output-dir, -n, a sheet's
// track names, then the checks that no output lands on another's or on a
// file the command reads. The scheduler and the conversions only read it.
//
// Each input's head is probed once, here; the probe travels with its item
// to the conversion, which opens the reader it names. Standard input is
// not probed (its bytes are its reader's).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/converter/conversion_options.h"
#include "cue/cue_album.h"
#include "pipeline/audio_tags.h"
#include "probe/source_probe.h"

namespace qm {

struct TBatchItem {
  std::string Input;  // the argument as given
  std::string Label;  // what messages and summary lines name
  std::shared_ptr<const cue::TCueAlbumTrack> Track;  // null for a plain file
  std::string Refusal;                                // set: refused with this text
  std::vector<std::string> Notes;                     // said once when the item comes up
  int64_t Weight = 0;  // a file's bytes, a track's bytes of audio; 0 when unknown
  // Where the output goes: a path, or "-" for standard output. Empty only
  // for an item refused before it was named (a missing file).
  std::string Output;
  // On a sheet's first track: how many tracks the sheet gives, this one
  // included, so the whole sheet is checked before any of it is written.
  size_t SheetTracks = 0;
  // A plain file's probe; Probed is false for standard input and a missing file.
  sources::TSourceProbe Probe;
  bool Probed = false;
  // The file's own tags when the plan read them (to name the output by
  // -n), so the conversion does not read them again.
  std::optional<TAudioTags> FileTags;

  // The probe found nothing a reader takes: the conversion refuses the
  // item, which therefore claims no output name.
  bool Unreadable() const { return Probed && !Track && Probe.Format == sources::TSourceFormat::Unknown; }
};

// One input of the batch, and where its outputs go when not where the
// options put them.
struct TPlanInput {
  TPlanInput(std::string path, std::string outputDir = {}) : Path(std::move(path)), OutputDir(std::move(outputDir)) {}
  std::string Path;
  // Empty: --output-dir, else beside the source.
  std::string OutputDir;
};

class TBatchPlan {
 public:
  TBatchPlan() = default;
  explicit TBatchPlan(std::vector<TBatchItem> items) : Items(std::move(items)) {}

  std::vector<TBatchItem> Items;

  // Past the last item of the sheet whose first track is `index` (a plain
  // item is a sheet of one).
  size_t SheetEnd(size_t index) const { return index + std::max<size_t>(1, Items[index].SheetTracks); }
};

// Plans `inputs` for a program whose outputs take `extension` (".OGG").
// No input is one that names no file. Raises EUsageError when an option
// that names one output is given for a sheet, and Exception when -n gives
// an empty name or one name twice; a refused input or sheet is an item
// with its Refusal, the rest of the batch going on.
TBatchPlan PlanBatch(const TConversionOptions& options, const std::string& extension,
                     const std::vector<TPlanInput>& inputs);
TBatchPlan PlanBatch(const TConversionOptions& options, const std::string& extension,
                     const std::vector<std::string>& inputs);

// The input path with its extension replaced by `extension`: the part of
// the last path component from its last dot; a last component without a
// dot gets the extension appended.
std::string OutputName(const std::string& inputPath, const std::string& extension);

}  // namespace qm
