// updater: applies an update that has already been unpacked in the current
// folder. Usage: updater [MANIFEST]; see UsageText().
#include <cstdio>
#include <string>
#include <vector>

#include "apps/updater/command_line.h"
#include "apps/updater/stop_signal.h"
#include "apps/updater/terminal.h"
#include "apps/updater/u_main.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  // Answered before the application object exists: no window, no update.
  qm::TCommandLine commandLine = qm::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  using TAction = qm::TCommandLine::TAction;
  switch (commandLine.Action) {
    case TAction::kHelp:
      std::fputs(qm::UsageText().c_str(), stdout);
      return 0;
    case TAction::kVersion:
      std::fputs(qm::VersionText().c_str(), stdout);
      return 0;
    case TAction::kUsageError:
      qm::updater::WriteErrorLine(commandLine.Error);
      std::fprintf(stderr, "%s\n", qm::UsageHint().c_str());
      return 2;
    case TAction::kMissingManifest:
      qm::updater::WriteErrorLine(commandLine.Error);
      return 1;
    case TAction::kUpdate:
      break;
  }

  int status = 0;
  {
    qm::ui::TApplication app(argc, argv);
    app.SetTitle(qm::kApplicationTitle);
    qm::updater::SetDisplayed(!app.Headless());
    qm::TForm_Main form(commandLine.Args);
    form.OnFinished = [&app](int exitStatus) { app.Terminate(exitStatus); };
    // A termination request during the wait closes the window, as its close
    // box would; during the update the core sees it through the latch.
    app.OnTerminationSignal([&form] { form.close(); });
    qm::updater::LatchTerminationSignals();
    form.Core().PendingSignal = qm::updater::PendingTerminationSignal;
    // Without a display the window is never shown, so nothing is painted.
    if (!app.Headless()) form.ShowCentered();
    status = app.Run();
  }
  if (int signal = qm::updater::PendingTerminationSignal()) qm::updater::EndBySignal(signal);
  return status;
}
