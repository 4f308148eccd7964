// updater: applies an update that has already been unpacked in the current
// folder. Usage: updater [MANIFEST]
#include <string>
#include <vector>

#include "apps/updater/terminal.h"
#include "apps/updater/u_main.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  qm::ui::TApplication app(argc, argv);
  app.SetTitle(qm::kApplicationTitle);
  qm::updater::SetDisplayed(!app.Headless());
  qm::TForm_Main form(std::vector<std::string>(argv + 1, argv + argc));
  form.OnFinished = [&app](int status) { app.Terminate(status); };
  // A termination request closes the window, as its close box would.
  app.OnTerminationSignal([&form] { form.close(); });
  // Without a display the window is never shown, so nothing is painted.
  if (!app.Headless()) form.ShowCentered();
  return app.Run();
}
