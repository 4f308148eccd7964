// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard error as a person at a terminal sees it: at most one progress
// line, redrawn in place and erased before anything else is written, so a
// message always starts a line of its own and nothing of the progress stays
// on the screen once the program ends. When the stream is
// not a terminal (a pipe, a log file) progress is not written at all, since
// carriage returns would only clutter a log.
//
// Any thread may call; writes are serialised.

#include <mutex>
#include <string>

namespace qm::ui {

class TTerminalOutput {
 public:
  // Writes to `fd`, which this object does not own.
  explicit TTerminalOutput(int fd);

  // Replaces the progress line with `text` (terminals only).
  void ShowProgress(const std::string& text);
  // Erases a progress line that is showing, then writes `text` and a newline.
  void WriteLine(const std::string& text);
  // Erases a progress line that is showing; nothing otherwise.
  void EndProgressLine();

  bool IsTerminal() const { return isTerminal_; }

 private:
  void EndProgressLineLocked();

  int fd_;
  bool isTerminal_;
  bool progressShown_ = false;
  std::mutex writeLock_;  // guards progressShown_ and the order of writes on fd_
};

// The program's standard error.
TTerminalOutput& StandardError();

// The program's file name as it was invoked (no folder), e.g. "velmora".
std::string ProgramName();

// "PROGRAM: SUBJECT: TEXT", or "PROGRAM: TEXT" when `subject` is empty.
// The subject's control characters are written out, so it is one line.
std::string MessageLine(const std::string& program, const std::string& subject, const std::string& text);

}  // namespace qm::ui
