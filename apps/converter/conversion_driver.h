#pragma once
// TConversionDriver: the converters' sequence without any widget. It takes
// the input files of one command, checks each as the window's creation
// does, runs up to `jobs` conversions at once (each with its own reader and
// outputs), waits for them without spinning, reports every refusal and
// failure with its file, and gives the program's exit status.
//
// Everything here runs on the main thread except the handlers marked
// "worker thread", which the outputs' workers call. The host (the window,
// or the terminal run without a display) supplies how messages, progress
// and waiting look; any hook left empty does nothing, and an empty
// WaitForNews waits on the driver's own condition variable.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/converter/conversion.h"

namespace qm {

struct TDriverHooks {
  TOutputProgressEvent Progress;  // worker thread: an output's whole percent changed
  TOutputDoneEvent Done;          // worker thread: an output completed (or was stopped)
  // Any thread: makes a WaitForNews in progress return. Empty: the driver's own.
  std::function<void()> Wake;
  // Main thread: blocks until Wake or a short while. Empty: the driver's own.
  std::function<void()> WaitForNews;
  // Main thread: true when the user asked for a stop outside the window
  // (a termination signal); checked after every wait.
  std::function<bool()> StopWanted;
  // A message for the user about `file` ("" when no file is concerned).
  std::function<void(const std::string& text, const std::string& file)> Message;
  // The progress to show changed: whole percent, -1 when unknown.
  std::function<void(int percent)> ShowProgress;
  // A conversion ended: one line saying what was written.
  std::function<void(const std::string& line)> Summary;
};

class TConversionDriver {
 public:
  // `inputs` as given on the command line (none: one missing input).
  // `jobs` conversions at most run at once (at least 1). Creates the first
  // conversion's components at once: raises when a component refuses to be
  // created (a codec library is missing), before anything is touched.
  TConversionDriver(const TConverterProgram& program, std::vector<std::string> inputs, int jobs,
                    TDriverHooks hooks);
  ~TConversionDriver();

  // The host's hooks; set before Run.
  void SetHooks(TDriverHooks hooks) { hooks_ = std::move(hooks); }

  // Checks the next inputs in order until one can be converted; refusals
  // are reported. False when no input is left to convert.
  bool PrepareNext();
  // Starts the prepared conversions and the following ones as places free
  // up, until every input is done or a stop; returns the exit status.
  int Run();
  // Stops every running conversion (each ends as a complete, shorter file)
  // and starts no new one.
  void Stop();

  bool Running() const { return running_; }
  bool Stopping() const { return stopping_; }
  // 0 when every input was converted whole; 1 otherwise.
  int ExitStatus() const;
  // The progress shown: the running output's for one input; for several,
  // the share of all inputs' bytes consumed.
  int Progress();
  size_t InputCount() const { return inputs_.size(); }

  // Any thread: wakes the driver's wait.
  void Wake();

 private:
  struct TRunning {
    std::unique_ptr<TConversion> conversion;
    std::chrono::steady_clock::time_point startedAt;
    int64_t weight = 0;
  };
  std::unique_ptr<TConversion> NewConversion();
  void WaitForNews();
  void StartPrepared();
  // Reports and frees the conversions that ended.
  void CollectEnded();
  void Report(TRunning& run);
  void ShowProgressIfChanged();

  const TConverterProgram& program_;
  std::vector<std::string> inputs_;
  std::vector<TBatchItem> items_;  // the inputs, a cue sheet's tracks each one item
  std::vector<int64_t> weights_;  // each item's size in bytes, 0 when unknown
  int64_t totalWeight_ = 0;
  int64_t endedWeight_ = 0;
  size_t next_ = 0;  // the next input to prepare
  int jobs_;
  TDriverHooks hooks_;

  std::unique_ptr<TConversion> spare_;     // components not yet given an input
  std::unique_ptr<TConversion> prepared_;  // accepted, waiting for a place
  int64_t preparedWeight_ = 0;
  std::vector<TRunning> running_list_;
  int lastShown_ = 0;
  int lastSingleProgress_ = 0;
  int converted_ = 0;
  int failures_ = 0;
  bool running_ = false;
  bool stopping_ = false;

  std::mutex newsLock_;  // guards news_
  std::condition_variable newsArrived_;
  bool news_ = false;
};

// "song.wav -> song.OGG (3:12 of audio, 2.9 MB, 4.1 s)", or for a stopped
// one "song.wav -> song.OGG stopped early at 2:55 of 10:00 (2.7 MB, 3.9 s)".
std::string SummaryLine(const std::string& input, const std::string& output, bool stopped, double secondsDelivered,
                        double secondsAnnounced, int64_t outputBytes, double wallSeconds);

}  // namespace qm
