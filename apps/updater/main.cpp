// SPDX-License-Identifier: GPL-3.0-or-later
// updater: applies an update that has already been unpacked in the current
// folder. Usage: updater [MANIFEST]; see UsageText().
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/updater/command_line.h"
#include "apps/updater/terminal.h"
#include "apps/updater/u_main.h"
#include "apps/updater/updater_texts.h"
#include "platform/ui/application.h"

namespace {

// Help and version count only when standard output took them whole (a full
// disk or a closed stream lose them): 0, or 1 after saying why.
int PrintToStandardOutput(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  qm::updater::WriteErrorLine(qm::kStandardOutputError + std::string(std::strerror(errno ? errno : EIO)));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the application object exists: no window, no update.
  qm::TUpdaterCommandLine commandLine = qm::ParseUpdaterCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  using TAction = qm::TUpdaterCommandLine::TAction;
  switch (commandLine.Action) {
    case TAction::kHelp:
      return PrintToStandardOutput(qm::UsageText());
    case TAction::kVersion:
      return PrintToStandardOutput(qm::VersionText());
    case TAction::kUsageError:
      qm::updater::WriteErrorLine(commandLine.Error);
      std::fprintf(stderr, "%s\n", qm::UsageHint().c_str());
      return 2;
    case TAction::kUpdate:
      break;
  }

  qm::ui::TApplication app(argc, argv);
  app.SetTitle(qm::kApplicationTitle);
  qm::TForm_Main form(commandLine.Args);
  form.OnFinished = [&app](int exitStatus) { app.Terminate(exitStatus); };
  // A termination request during the wait closes the window, as its close
  // box would; during the update the core asks for it between steps. One
  // handed to the handler while a message box runs its own loop counts too.
  bool stopAsked = false;
  app.OnTerminationSignal([&form, &stopAsked] {
    stopAsked = true;
    form.close();
  });
  form.Core().PendingSignal = [&stopAsked] {
    int signal = qm::ui::TApplication::PendingTerminationSignal();
    return signal ? signal : stopAsked ? SIGTERM : 0;
  };
  // Without a display the window is never shown, so nothing is painted.
  if (!app.Headless()) form.ShowCentered();
  int status = app.Run();
  // Stopped by a signal (during the wait or the update): end by it.
  app.ExitBySignalIfAny();
  return status;
}
