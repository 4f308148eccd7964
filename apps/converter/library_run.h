// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --recursive command: the library's plan (library/) carried out
// around the batch driver. The copies of lossy files come first, then the
// conversions the driver runs, each unit recorded as soon as all its
// outputs have their names (so a killed run keeps what it finished), then
// what --delete removes, one line each, and one summary line.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/converter/batch_run.h"
#include "apps/converter/conversion_driver.h"
#include "library/library_plan.h"
#include "library/mirror_writer.h"

namespace qm {

// The library's options from the command line's: the folder arguments,
// the destination and every setting that shapes an output.
library::TLibraryOptions LibraryOptionsOf(const TConverterProgram& program, const std::vector<std::string>& folders);

// The plan, one line per file (convert, copy, keep, delete), as --dry-run
// prints it.
void PrintLibraryPlan(const library::TLibraryPlan& plan, std::FILE* out);

class TLibraryRun : public TBatchRun, private TBatchObserver {
 public:
  // Takes every destination's lock, then plans the library of `folders`
  // and the conversions, together with the plain `files` of the command.
  // Raises Exception with the line to say when a destination is busy or
  // cannot be made, and what the batch plan raises.
  TLibraryRun(const TConverterProgram& program, const std::vector<std::string>& folders,
              const std::vector<std::string>& files, int jobs);
  ~TLibraryRun();

  void SetObserver(TBatchObserver* observer) override;
  bool PrepareNext() override { return driver_ && driver_->PrepareNext(); }
  int Run() override;
  void Stop() override;
  TProgressView Progress() override;
  size_t InputCount() const override { return driver_ ? driver_->InputCount() : 0; }
  const TBatchResult& Result() const override { return ended_ || !driver_ ? result_ : driver_->Result(); }

 private:
  struct TUnitProgress {
    size_t Expected = 0;  // items of the batch
    size_t Ended = 0;
    bool Failed = false;
    std::vector<std::string> Outputs;
  };

  // Observer of the driver, passing everything on.
  void Changed() override;
  void WaitForChange() override;
  bool StopWanted() override;
  void FileEnded(const TFileResult& result) override;
  void Warning(const std::string& text, const std::string& file) override;
  void ProgressChanged() override;

  void Say(const std::string& text, const std::string& file);
  void Fail(const std::string& input, const std::string& output, const std::string& message);
  // Records the units whose outputs all have their names now.
  void RecordCompleted(bool last);

  const TConverterProgram& program_;
  library::TLibraryPlan plan_;
  std::vector<std::unique_ptr<library::TMirrorWriter>> writers_;  // per destination
  std::unique_ptr<TConversionDriver> driver_;  // null when nothing is to convert
  std::map<std::string, size_t> unitOf_;  // an item's input or label -> its unit
  std::map<size_t, TUnitProgress> converting_;
  std::vector<size_t> completed_;  // units ended whole, waiting for their record
  TBatchObserver* observer_ = nullptr;
  std::vector<TFileResult> ownResults_;  // copies and records that failed
  TBatchResult result_;
  bool ended_ = false;
  bool stopping_ = false;
  size_t converted_ = 0, copied_ = 0, deleted_ = 0, failed_ = 0;
  size_t done_ = 0;  // outputs up to date or copied before the conversions
};

}  // namespace qm
