// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/terminal_run.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "apps/converter/progress_texts.h"
#include "apps/converter/converter_texts.h"
#include "platform/base/line_text.h"
#include "platform/terminal/stop_signals.h"
#include "platform/terminal/terminal.h"

namespace qm {

using namespace form_messages;

namespace {

// "[2/3 · 51 %] ": the file's number, then the batch's percentage.
constexpr const char* kBatchCounter = "[%zu/%zu · %d %%] ";

size_t TerminalWidth() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Characters as a terminal counts them: UTF-8 continuation bytes take no column.
size_t Columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

std::string ProgressLine(const TProgressView& view, size_t width) {
  // In a batch the counter carries the batch's share and the name the
  // file's own: the batch's beside the name would read as the file's.
  char counter[64] = "";
  int percent = view.Percent;
  if (view.Files > 1) {
    std::snprintf(counter, sizeof counter, kBatchCounter, view.File, view.Files, view.Percent);
    percent = view.FilePercent;
  }
  auto line = [&](const std::string& name) {
    char buf[1024];
    if (percent < 0) std::snprintf(buf, sizeof buf, kProgressUnknown, counter, name.c_str());
    else std::snprintf(buf, sizeof buf, kProgressLine, counter, name.c_str(), percent);
    std::string text = buf;
    if (view.SecondsLeft >= 0) {
      std::snprintf(buf, sizeof buf, kTimeLeft, Clock(view.SecondsLeft).c_str());
      text += buf;
    }
    return text;
  };
  std::string name = EscapeControls(view.Input);
  std::string text = line(name);
  // A line longer than the terminal would wrap, and the redraw would then
  // leave its first part behind: the name gives way, from its start.
  if (width > 0 && Columns(text) >= width) {
    const size_t excess = Columns(text) - width + 2;
    size_t cut = 0;
    for (size_t dropped = 0; cut < name.size() && dropped < excess; ++cut)
      if ((static_cast<unsigned char>(name[cut]) & 0xC0) != 0x80) ++dropped;
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    text = line("…" + name.substr(cut));
  }
  return text;
}

TTerminalRun::TTerminalRun(TBatchRun& run, bool quiet)
    : run_(run), quiet_(quiet), chatty_(!quiet && ui::StandardError().IsTerminal()) {
  ui::CatchStopSignals();
  run_.SetObserver(this);
}

TTerminalRun::~TTerminalRun() {
  run_.SetObserver(nullptr);
  ui::StandardError().EndProgressLine();
}

void TTerminalRun::Changed() {
  {
    std::lock_guard<std::mutex> lock(newsLock_);
    news_ = true;
  }
  newsArrived_.notify_one();
}

void TTerminalRun::WaitForChange() {
  // The bound lets a stop asked by a signal be seen without any news.
  std::unique_lock<std::mutex> lock(newsLock_);
  newsArrived_.wait_for(lock, std::chrono::milliseconds(100), [this] { return news_; });
  news_ = false;
}

bool TTerminalRun::StopWanted() { return ui::PendingStopSignal() != 0; }

void TTerminalRun::FileEnded(const TFileResult& result) {
  if (!result.Message.empty())
    ui::StandardError().WriteLine(ui::MessageLine(ui::ProgramName(), result.Input, result.Message));
  else if (chatty_ && !result.Summary.empty())
    ui::StandardError().WriteLine(EscapeControls(result.Summary));
}

void TTerminalRun::Warning(const std::string& text, const std::string& file) {
  if (quiet_) return;
  ui::StandardError().WriteLine(ui::MessageLine(ui::ProgramName(), file, text));
}

void TTerminalRun::ProgressChanged() {
  // Once a stop is asked, the files end without their progress: a redrawn
  // line would only say "en cours" for a file that is being stopped.
  if (chatty_ && !StopWanted()) ui::StandardError().ShowProgress(ProgressLine(run_.Progress(), TerminalWidth()));
}

}  // namespace qm
