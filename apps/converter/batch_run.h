// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run of one command as whoever shows it sees it: the window (loaded
// at run time, so it reaches the driver only through this interface) or
// the terminal. The driver implements TBatchRun; the one who shows the run
// implements TBatchObserver.

#include <cstddef>
#include <string>

#include "apps/converter/batch_result.h"
#include "apps/converter/change_listener.h"

namespace qm {

struct TProgressView {
  // The bar: one file's output progress (-1 when it cannot tell), or for a
  // batch the share of all inputs' bytes consumed.
  int Percent = 0;
  // The newest running file's own progress (-1 when it cannot tell, or
  // once it has ended).
  int FilePercent = -1;
  size_t File = 0;   // 1-based number of the newest running file; 0 before
  size_t Files = 0;  // how many inputs the command names
  std::string Input;
  double SecondsLeft = -1;  // estimated from the bytes consumed; -1 unknown
};

class TBatchObserver : public TChangeListener {
 public:
  // Main thread: blocks until Changed() or a short while, so a stop asked
  // outside (a signal) is seen without any report.
  virtual void WaitForChange() = 0;
  // Main thread, after each wait: true stops every conversion.
  virtual bool StopWanted() { return false; }
  // Main thread: a file ended or was refused.
  virtual void FileEnded(const TFileResult& result) = 0;
  // Main thread: a word about a file whose output is complete (damaged
  // blocks replaced by silence).
  virtual void Warning(const std::string& /*text*/, const std::string& /*file*/) {}
  // Main thread: what TBatchRun::Progress shows changed.
  virtual void ProgressChanged() {}

 protected:
  ~TBatchObserver() = default;
};

class TBatchRun {
 public:
  // Set before PrepareNext or Run; null: nobody watches.
  virtual void SetObserver(TBatchObserver* observer) = 0;
  // Checks the next inputs in order until one can be converted; refusals
  // are reported. False when no input is left to convert.
  virtual bool PrepareNext() = 0;
  // Runs every input to its end or to a stop; returns the exit status.
  virtual int Run() = 0;
  // Stops every running conversion and starts no new one. Main thread.
  virtual void Stop() = 0;
  virtual TProgressView Progress() = 0;
  virtual size_t InputCount() const = 0;
  virtual const TBatchResult& Result() const = 0;
  int ExitStatus() const { return Result().ExitStatus(); }

 protected:
  ~TBatchRun() = default;
};

}  // namespace qm
