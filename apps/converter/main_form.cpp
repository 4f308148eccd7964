// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/main_form.h"

#include <QTimer>

#include "platform/base/line_text.h"
#include "platform/ui/application.h"
#include "platform/terminal/terminal.h"

namespace qm {

using namespace form_messages;

TForm1::TForm1(const TConverterProgram& program, TBatchRun& run)
    : ui::TForm(249, 89, program.Window.Caption), program_(program), run_(run) {
  Label1 = new ui::TLabel(this, 8, 8, program.Window.LabelWidth, 13, program.Window.LabelCaption);
  ProgressBar1 = new ui::TProgressBar(this, 8, 32, 233, 16);
  Button1 = new ui::TButton(this, 152, 56, 91, 25, kStopCaption);
  ShadowLabel1 = new ui::TShadowLabel(this, 8, 62, 57, 13, kShadowCaption, ui::TShadowPos::spRightBottom);
  Timer1 = new ui::TTimer(this, 1000);
  setTabOrder(ProgressBar1, Button1);

  Button1->OnClick = [this] { Button1Click(); };
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnCloseQuery = [this] { return !converting_; };  // the close box does not interrupt a conversion

  // Must come before FormCreate, whose PrepareNext may already report a refusal through this
  // observer.
  run_.SetObserver(this);
  FormCreate();
}

// The run is only referenced and outlives the form, so it must not keep a pointer to it.
TForm1::~TForm1() { run_.SetObserver(nullptr); }

// When nothing can be prepared, the timer stays off, no conversion starts, and the run's own
// status becomes the exit status.
void TForm1::FormCreate() {
  // The driver checks the input (refusals are shown as message boxes) and
  // names the outputs; the old output stays until the new one replaces it.
  if (run_.PrepareNext()) Timer1->SetEnabled(true);
  else exitStatus_ = run_.ExitStatus();
}

void TForm1::Timer1Timer() {
  // Makes the timer fire once. The conversion handles messages while it runs, so a timer left on
  // could start a second one inside the first.
  Timer1->SetEnabled(false);
  RunConversion();
}

void TForm1::RunConversion() {
  converting_ = true;
  ui::TApplication::Instance().SetTitleShownInWindow(this);
  // The reports arrive as posted calls, which end each wait; the heartbeat
  // only bounds a wait, it does not poll for work.
  QTimer heartbeat;
  heartbeat.start(100);
  exitStatus_ = run_.Run();
  heartbeat.stop();
  ui::TApplication::Instance().ProcessMessages();  // apply the last progress report
  ui::TApplication::Instance().SetTitleShownInWindow(nullptr);
  // Must be cleared before close(), which OnCloseQuery refuses while a conversion is on.
  converting_ = false;
  ShowBatchMessages();
  close();
}

// Only asks the run to stop; RunConversion closes the form once Run has returned.
void TForm1::Button1Click() { run_.Stop(); }

void TForm1::MP3Out1Progress(TComponent*) {
  const int value = run_.Progress().Percent;
  ProgressBar1->SetPosition(value);
  ui::TApplication::Instance().SetTitle(std::to_string(value) + program_.Window.ProgressTitle);
  ProgressBar1->repaint();
}

void TForm1::VorbisOut1Done(TComponent*) { OutputDone(); }

void TForm1::MP3Out1Done(TComponent*) { OutputDone(); }

// A result without a message, such as one with nothing to tell the user, shows nothing.
void TForm1::OutputDone() {
  if (!ended_.Message.empty()) Say(ended_.Message, ended_.Input);
}

// The posted call does nothing itself: its arrival in the form's event queue ends the wait in
// WaitForChange. Being queued, it can be made from another thread.
void TForm1::Changed() { QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection); }

void TForm1::WaitForChange() { ui::TApplication::Instance().WaitForMessages(); }

void TForm1::FileEnded(const TFileResult& result) {
  // Stored first, because the handlers receive only a component pointer, null here, and OutputDone
  // reads the result from this field.
  ended_ = result;
  switch (program_.Window.DoneHandler) {
    case TWindowTexts::TDoneHandler::VorbisOut1Done:
      VorbisOut1Done(nullptr);
      break;
    case TWindowTexts::TDoneHandler::MP3Out1Done:
      MP3Out1Done(nullptr);
      break;
  }
}

void TForm1::Warning(const std::string& text, const std::string& file) { Say(text, file); }

void TForm1::ProgressChanged() { MP3Out1Progress(nullptr); }

// A single input gets its message box at once. With several, a box for each would hold up the
// batch until answered, so the messages are gathered for ShowBatchMessages and also written to
// standard error when it is a terminal.
void TForm1::Say(const std::string& text, const std::string& file) {
  if (run_.InputCount() <= 1) {
    ui::ShowMessage(text, file);
    return;
  }
  batchMessages_.emplace_back(file, text);
  if (ui::StandardError().IsTerminal())
    ui::StandardError().WriteLine(ui::MessageLine(ui::ProgramName(), file, text));
}

void TForm1::ShowBatchMessages() {
  if (batchMessages_.empty()) return;
  std::string text = kBatchFailures;
  for (const auto& [file, message] : batchMessages_) text += "\n" + EscapeControls(file) + " : " + message;
  // The text is already built, so emptying the list before the box opens keeps these messages from
  // being shown a second time.
  batchMessages_.clear();
  ui::ShowMessage(text);
}

}  // namespace qm
