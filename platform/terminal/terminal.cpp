// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/terminal.h"

#include <errno.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/line_text.h"

namespace qm::ui {

namespace {

// Writes all of `data`; a signal arriving mid-write must not cut a line.
void WriteAll(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a failing standard error
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

TTerminalOutput::TTerminalOutput(int fd) : fd_(fd), isTerminal_(::isatty(fd) == 1) {}

void TTerminalOutput::ShowProgress(const std::string& text) {
  if (!isTerminal_) return;
  std::lock_guard hold(writeLock_);
  // Back to the start of the line, the text, then clear what a longer
  // previous text left behind.
  WriteAll(fd_, "\r" + text + "\033[K");
  progressShown_ = true;
}

void TTerminalOutput::WriteLine(const std::string& text) {
  std::lock_guard hold(writeLock_);
  EndProgressLineLocked();
  WriteAll(fd_, text + "\n");
}

void TTerminalOutput::EndProgressLine() {
  std::lock_guard hold(writeLock_);
  EndProgressLineLocked();
}

void TTerminalOutput::EndProgressLineLocked() {
  if (!progressShown_) return;
  WriteAll(fd_, "\r\033[K");
  progressShown_ = false;
}

TTerminalOutput& StandardError() {
  static TTerminalOutput output(STDERR_FILENO);
  return output;
}

std::string ProgramName() { return program_invocation_short_name; }

std::string MessageLine(const std::string& program, const std::string& subject, const std::string& text) {
  return subject.empty() ? program + ": " + text : program + ": " + EscapeControls(subject) + ": " + text;
}

}  // namespace qm::ui
