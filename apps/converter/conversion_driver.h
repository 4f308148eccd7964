// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TConversionDriver: the converters' sequence without any widget. It takes
// the input files of one command, checks each as the window's creation
// does, refuses an input whose output another input already writes (a cue
// sheet's tracks are checked together when its first comes up, and the
// sheet is refused whole, nothing of it written, when one fails), runs
// up to `jobs` conversions at once (each with its own reader and outputs),
// waits for them without spinning, records what became of every file in a
// TBatchResult and gives the program's exit status.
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

#include "apps/converter/batch_run.h"
#include "apps/converter/conversion.h"

namespace qm {

class TConversionDriver : public TBatchRun, private TChangeListener {
 public:
  // `inputs` as given on the command line (none: one missing input).
  // `jobs` conversions at most run at once (at least 1). Creates the first
  // conversion's components at once: raises when a component refuses to be
  // created (a codec library is missing), before anything is touched.
  TConversionDriver(const TConverterProgram& program, std::vector<std::string> inputs, int jobs);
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
  void NameByPattern();
  void Refuse(size_t index, std::string message);
  // Past the last item of the sheet whose first track is `index` (a plain
  // item is a sheet of one).
  size_t SheetEnd(size_t index) const;
  // Refuses the sheet whose first track is `first`, all its tracks unwritten.
  void RefuseSheet(size_t first, std::string message);
  // The refusal of the first later track of that sheet the writer refuses.
  std::string CheckRestOfSheet(size_t first);
  void ShowProgressIfChanged();

  const TConverterProgram& program_;
  std::vector<std::string> inputs_;
  std::vector<TBatchItem> items_;  // the inputs, a cue sheet's tracks each one item
  std::vector<std::string> gainGroups_;  // per item: its album, or ""
  std::map<std::string, std::unique_ptr<TAlbumCommit>> albums_;
  std::vector<int64_t> weights_;        // each item's size in bytes, 0 when unknown
  std::vector<std::string> sameOutput_;  // per item: the earlier item writing its output, or ""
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

// "song.wav -> song.OGG (3:12 d'audio, 2,9 Mo, 4,1 s)", or for a stopped
// one "song.wav -> song.OGG arrêté à 2:55 sur 10:00 (2,7 Mo, 3,9 s)".
std::string SummaryLine(const std::string& input, const std::string& output, bool stopped, double secondsDelivered,
                        double secondsAnnounced, int64_t outputBytes, double wallSeconds);

// 75.4 s -> "1:15"; an hour or more -> "1:02:03".
std::string Clock(double seconds);

}  // namespace qm
