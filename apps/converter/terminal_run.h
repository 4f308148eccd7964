// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TTerminalRun: a run without a window, as a person at a terminal (or a
// script reading standard error) sees it. Refusals and failures are one
// line each, "PROGRAM: FILE: TEXT", always. When standard error is a
// terminal and the run is not quiet, one progress line (n/N in a batch,
// the file, the percentage, the time left) is redrawn in place and erased
// before any other line, and each file that was written gets one summary
// line. Quiet: errors only. A stop signal received stops every conversion.

#include "apps/converter/batch_run.h"

#include <condition_variable>
#include <mutex>

namespace qm {

class TTerminalRun final : public TBatchObserver {
 public:
  // `run` outlives this object; this object sets itself as its observer.
  TTerminalRun(TBatchRun& run, bool quiet);
  ~TTerminalRun();

  void Changed() override;
  void WaitForChange() override;
  bool StopWanted() override;
  void FileEnded(const TFileResult& result) override;
  void Warning(const std::string& text, const std::string& file) override;
  void ProgressChanged() override;

 private:
  TBatchRun& run_;
  const bool quiet_;   // errors only
  const bool chatty_;  // a terminal, and not quiet
  std::mutex newsLock_;  // guards news_
  std::condition_variable newsArrived_;
  bool news_ = false;
};

// The progress line for `view`, at most `width` columns (0: no limit).
std::string ProgressLine(const TProgressView& view, size_t width);

}  // namespace qm
