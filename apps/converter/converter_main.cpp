#include <cstdio>
#include <memory>

#include "apps/converter/converter_program.h"
#include "apps/converter/main_form.h"
#include "platform/ui/application.h"

namespace qm {

namespace {
// "install" and "uninstall" need no window and no title.
int RunShellVerbCommand(const std::string& word, const TShellVerb& verb) {
  try {
    if (word == "install") RegisterShellVerb(verb);
    else UnregisterShellVerb(verb);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
}  // namespace

int RunConverterProgram(int argc, char** argv, const TConverterProgram& program) {
  std::string arg = argc > 1 ? argv[1] : "";
  if (arg == "install" || arg == "uninstall") return RunShellVerbCommand(arg, program.Verb);

  ui::TApplication app(argc, argv);
  app.SetTitle(program.StartTitle);
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(program, arg);
  } catch (const std::exception& e) {
    // A component refused to be created (a codec library is missing).
    ui::ShowMessage(e.what());
    return 1;
  }
  // Without a display nobody could close a window that only waits.
  if (!form->Armed() && app.Headless()) return 1;

  form->OnClose = [&] { app.Terminate(form->ExitStatus()); };
  app.OnTerminationSignal([&] {
    if (form->Converting()) form->Button1Click();
    else form->close();
  });
  // Without a display the window is never shown, so nothing is painted.
  if (!app.Headless()) form->ShowCentered();
  return app.Run();
}

}  // namespace qm
