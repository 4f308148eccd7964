#pragma once
// TForm1: the converters' window. The conversion itself is the driver's
// (checks, output names, running, waiting, status); the window shows it:
// FormCreate checks the first input, the timer starts the run one tick
// after the window was created, the bar and the title follow the progress,
// the stop button stops, and the window closes itself at the end.
//
// The outputs' workers call MP3Out1Progress and the completion handler;
// these only wake the main thread, which applies what changed.

#include <string>

#include "apps/converter/conversion_driver.h"
#include "apps/converter/converter_texts.h"
#include "platform/ui/controls.h"

namespace qm {

class TForm1 : public ui::TForm {
  Q_OBJECT
 public:
  // The driver must outlive the window; the window sets its hooks.
  TForm1(const TConverterProgram& program, TConversionDriver& driver);
  ~TForm1() override;

  // False when FormCreate refused every input: the program then ends once
  // the message boxes are closed.
  bool Armed() const { return Timer1->Enabled(); }
  // 0 when every input was converted, 1 otherwise (refused, failed, stopped).
  int ExitStatus() const { return exitStatus_; }
  bool Converting() const { return converting_; }

  ui::TLabel* Label1;
  ui::TProgressBar* ProgressBar1;
  ui::TButton* Button1;
  ui::TShadowLabel* ShadowLabel1;
  ui::TTimer* Timer1;

  void Button1Click();
  // The completion handlers: Velmora names its VorbisOut1Done, Tarnwell
  // its MP3Out1Done. Worker thread.
  void VorbisOut1Done(TComponent* Sender);
  void MP3Out1Done(TComponent* Sender);
  void MP3Out1Progress(TComponent* Sender);  // worker thread

 private:
  void FormCreate();
  void Timer1Timer();
  void RunConversion();
  void OutputDone(TComponent* Sender);
  void ShowProgress(int value);
  void WakeMainThread();

  const TConverterProgram& program_;
  TConversionDriver& driver_;
  bool converting_ = false;
  int exitStatus_ = 1;
};

}  // namespace qm
