// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TBatchResult: what became of each input of one command, and the exit
// status that follows. A plain value, filled by the driver on the main
// thread and read by whoever shows the run.

#include <string>
#include <vector>

namespace qm {

enum class TFileOutcome {
  Converted,   // the whole input was written
  Refused,     // refused before anything was touched (missing, unknown format, ...)
  Failed,      // the output reported a failure
  Stopped,     // a stop ended it early
  EndedEarly,  // the input ended before its announced length
};

struct TFileResult {
  std::string Input;   // as given on the command line
  std::string Output;  // empty when the input was refused before naming it
  TFileOutcome Outcome = TFileOutcome::Converted;
  // For the user: the reason of a refusal or failure, or what a stop or an
  // early end left; empty for a conversion that needs no word.
  std::string Message;
  // The line saying what was written ("a.wav -> a.OGG (...)"); empty when
  // nothing new was kept.
  std::string Summary;
  // A file of the output's name existed before and stayed, the shorter
  // result being discarded.
  bool PreviousKept = false;

  bool Converted() const { return Outcome == TFileOutcome::Converted; }
};

class TBatchResult {
 public:
  explicit TBatchResult(size_t inputCount = 0) : inputCount_(inputCount) {}

  void Record(TFileResult result) { files_.push_back(std::move(result)); }
  // A stop left these inputs unstarted.
  void RecordNotStarted(size_t count) { notStarted_ += count; }
  // A converted file that could not take its name once its album ended.
  void RecordLateFailure() { ++lateFailures_; }

  // In the order the files ended.
  const std::vector<TFileResult>& Files() const { return files_; }
  size_t InputCount() const { return inputCount_; }
  size_t ConvertedCount() const {
    size_t n = 0;
    for (const TFileResult& f : files_) n += f.Converted() ? 1 : 0;
    return n;
  }
  // The files that were not converted whole and have something to say.
  std::vector<TFileResult> Failures() const {
    std::vector<TFileResult> failed;
    for (const TFileResult& f : files_)
      if (!f.Converted() && !f.Message.empty()) failed.push_back(f);
    return failed;
  }
  // 0 when every input was converted whole; 1 otherwise (refused, failed,
  // stopped, ended early, never started).
  int ExitStatus() const { return notStarted_ == 0 && lateFailures_ == 0 && ConvertedCount() == inputCount_ ? 0 : 1; }

 private:
  size_t inputCount_;
  size_t notStarted_ = 0;
  size_t lateFailures_ = 0;
  std::vector<TFileResult> files_;
};

}  // namespace qm
