#include "apps/converter/main_form.h"

#include <QTimer>

#include "platform/ui/application.h"

namespace qm {

using namespace form_messages;

TForm1::TForm1(const TConverterProgram& program, TConversionDriver& driver)
    : ui::TForm(249, 89, program.Caption), program_(program), driver_(driver) {
  Label1 = new ui::TLabel(this, 8, 8, program.LabelWidth, 13, program.LabelCaption);
  ProgressBar1 = new ui::TProgressBar(this, 8, 32, 233, 16);
  Button1 = new ui::TButton(this, 152, 56, 91, 25, kStopCaption);
  ShadowLabel1 = new ui::TShadowLabel(this, 8, 62, 57, 13, kShadowCaption, ui::TShadowPos::spRightBottom);
  Timer1 = new ui::TTimer(this, 1000);
  setTabOrder(ProgressBar1, Button1);

  Button1->OnClick = [this] { Button1Click(); };
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnCloseQuery = [this] { return !converting_; };  // the close box does not interrupt a conversion

  TDriverHooks hooks;
  hooks.Progress = [this](TComponent* s) { MP3Out1Progress(s); };
  hooks.Done = [this, done = program.CompletionHandler](TComponent* s) {
    if (done) (this->*done)(s);
    else OutputDone(s);
  };
  hooks.Wake = [this] { WakeMainThread(); };
  hooks.WaitForNews = [] { ui::TApplication::Instance().WaitForMessages(); };
  hooks.Message = [](const std::string& text, const std::string& file) { ui::ShowMessage(text, file); };
  hooks.ShowProgress = [this](int value) { ShowProgress(value); };
  driver_.SetHooks(std::move(hooks));

  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
  // The driver checks the input (refusals are shown as message boxes) and
  // names the outputs; the old output stays until the new one replaces it.
  if (driver_.PrepareNext()) Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer() {
  Timer1->SetEnabled(false);
  RunConversion();
}

void TForm1::RunConversion() {
  converting_ = true;
  ui::TApplication::Instance().SetTitleShownInWindow(this);
  // The workers' reports arrive as posted calls, which end each wait; the
  // heartbeat only bounds a wait, it does not poll for work.
  QTimer heartbeat;
  heartbeat.start(100);
  exitStatus_ = driver_.Run();
  heartbeat.stop();
  ui::TApplication::Instance().ProcessMessages();  // apply the last progress report
  ui::TApplication::Instance().SetTitleShownInWindow(nullptr);
  converting_ = false;
  close();
}

void TForm1::Button1Click() { driver_.Stop(); }

void TForm1::MP3Out1Progress(TComponent*) { WakeMainThread(); }

void TForm1::VorbisOut1Done(TComponent* Sender) { OutputDone(Sender); }

void TForm1::MP3Out1Done(TComponent* Sender) { OutputDone(Sender); }

void TForm1::OutputDone(TComponent*) { WakeMainThread(); }

void TForm1::ShowProgress(int value) {
  ProgressBar1->SetPosition(value);
  ui::TApplication::Instance().SetTitle(std::to_string(value) + program_.ProgressTitle);
  ProgressBar1->repaint();
}

void TForm1::WakeMainThread() {
  QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

}  // namespace qm
