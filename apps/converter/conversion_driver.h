// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TConversionDriver: the scheduler of one command's batch, without any
// widget. It takes the batch's plan (batch_plan.h: every item with its
// output already named and checked), prepares each item in order as the
// window's creation does (a cue sheet's tracks are checked together when
// its first comes up, and the sheet is refused whole, nothing of it
// written, when one fails), runs up to `jobs` conversions at once (each
// with its own reader and outputs), waits for them without spinning,
// records what became of every file in a TBatchResult and gives the
// program's exit status.
//
// Everything here runs on the main thread except Changed(), which the
// outputs' workers call through their conversion: it only passes the
// wake-up on to the observer (or to the driver's own wait without one).

#include <chrono>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/converter/batch_plan.h"
#include "apps/converter/batch_run.h"
#include "apps/converter/conversion.h"

namespace qm {

class TConversionDriver : public TBatchRun, private TChangeListener {
 public:
  // Runs `plan`; `jobs` conversions at most run at once (at least 1).
  TConversionDriver(const TConverterProgram& program, TBatchPlan plan, int jobs);
  // Plans `inputs` as given on the command line (none: one missing input)
  // with the program's options first; raises what PlanBatch raises.
  TConversionDriver(const TConverterProgram& program, const std::vector<std::string>& inputs, int jobs);
  ~TConversionDriver();

  void SetObserver(TBatchObserver* observer) override { observer_ = observer; }
  bool PrepareNext() override;
  int Run() override;
  void Stop() override;
  TProgressView Progress() override;
  size_t InputCount() const override { return inputs_.size(); }
  const TBatchResult& Result() const override { return result_; }

  bool Running() const { return running_; }
  bool Stopping() const { return stopping_; }

 private:
  struct TRunning {
    std::unique_ptr<TConversion> conversion;
    std::chrono::steady_clock::time_point startedAt;
    int64_t weight = 0;
    size_t index = 0;
  };
  void Changed() override;  // any thread
  std::unique_ptr<TConversion> NewConversion();
  void WaitForChange();
  void StartPrepared();
  // Records and frees the conversions that ended.
  void CollectEnded();
  TFileResult Outcome(TRunning& run, int64_t heldBytes);
  // The album an item's loudness is measured for; empty when none.
  std::string GainGroupOf(const TBatchItem& item) const;
  // Hands an ended item's finished file to its album; says what could not be named.
  void EndInAlbum(size_t index, std::optional<TMeasuredFile> measured, bool complete);
  void FlushAlbums();
  // Says the album's lines; a file that could not take its name fails the command.
  void SayAlbumLines(const std::vector<TAlbumLine>& lines);
  void Refuse(size_t index, std::string message);
  size_t SheetEnd(size_t index) const { return plan_.SheetEnd(index); }
  // Refuses the sheet whose first track is `first`, all its tracks unwritten.
  void RefuseSheet(size_t first, std::string message);
  // The refusal of the first later track of that sheet the writer refuses.
  std::string CheckRestOfSheet(size_t first);
  void ShowProgressIfChanged();

  const TConverterProgram& program_;
  TBatchPlan plan_;
  std::vector<TBatchItem>& items_ = plan_.Items;  // a cue sheet's tracks each one item
  std::vector<std::string> inputs_;  // per item: what its messages name
  std::vector<std::string> gainGroups_;  // per item: its album, or ""
  std::map<std::string, std::unique_ptr<TAlbumCommit>> albums_;
  int64_t totalWeight_ = 0;
  int64_t endedWeight_ = 0;
  size_t next_ = 0;  // the next input to prepare
  int jobs_;
  TBatchObserver* observer_ = nullptr;
  TBatchResult result_;

  std::unique_ptr<TConversion> spare_;     // components not yet given an input
  std::unique_ptr<TConversion> prepared_;  // accepted, waiting for a place
  size_t preparedIndex_ = 0;
  std::vector<TRunning> running_list_;
  std::chrono::steady_clock::time_point runStartedAt_;
  size_t newestFile_ = 0;  // 1-based number of the newest started file
  int lastShown_ = 0;
  int lastShownFile_ = -1;  // the file's percentage last shown
  int lastSingleProgress_ = 0;
  bool running_ = false;
  bool stopping_ = false;

  std::mutex newsLock_;  // guards news_
  std::condition_variable newsArrived_;
  bool news_ = false;
};

}  // namespace qm
