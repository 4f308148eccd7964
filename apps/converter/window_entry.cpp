// SPDX-License-Identifier: GPL-3.0-or-later
// The entry point of the window module.
#include "apps/converter/main_form.h"
#include "apps/converter/module_loader.h"
#include "apps/converter/window_module.h"
#include "desktop/shell_verb.h"
#include "platform/dynlib/module_note.h"
#include "platform/ui/application.h"
#include "platform/terminal/stop_signals.h"

// Tells the program, before it maps this file, that the module is of its own build.
QM_MODULE_NOTE(QM_MODULE_IDENTITY);

extern "C" __attribute__((visibility("default"))) bool qm_converter_window(qm::TWindowCall* call) {
  using namespace qm;
  ui::TApplication app(*call->argc, call->argv);
  if (app.Headless()) return false;
  // The dock finds the window's entry, icon and task-bar progress by it.
  app.SetDesktopEntry(DesktopId(call->program->Verb));
  app.SetTitle(call->program->Window.StartTitle);
  if (!call->run) {
    ui::ShowMessage(call->message ? call->message : "");
    return true;
  }
  TForm1 form(*call->program, *call->run);
  if (!form.Armed()) {
    // FormCreate refused every input: the message boxes were the whole run.
    form.ShowBatchMessages();
    call->status = form.ExitStatus();
    return true;
  }
  form.OnClose = [&] { app.Terminate(form.ExitStatus()); };
  // Signals stop the conversions, as the stop button does.
  app.OnTerminationSignal([&] {
    if (form.Converting()) form.Button1Click();
    else form.close();
  });
  form.ShowCentered();
  call->status = app.Run();
  call->stopSignal = ui::ReceivedStopSignal();
  return true;
}
