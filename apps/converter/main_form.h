// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TForm1: the converters' window. The conversion itself is the driver's
// (checks, output names, running, waiting, status); the window observes
// it: FormCreate checks the first input, the timer starts the run one tick
// after the window was created, the bar and the title follow the progress,
// the stop button stops, and the window closes itself at the end.
//
// A report reaches the window as one queued call posted by Changed() from
// the worker; the driver, woken on the main thread, reads the state and
// calls the window's handlers there.
//
// With one file each message is a box at once, as described. A batch
// never waits on a box: its messages are kept (and written on standard
// error when that is a terminal), and one box at the end lists them.

#include <string>
#include <vector>

#include "apps/converter/batch_run.h"
#include "apps/converter/converter_program.h"
#include "apps/converter/converter_texts.h"
#include "platform/ui/controls.h"

namespace qm {

class TForm1 : public ui::TForm, public TBatchObserver {
  Q_OBJECT
 public:
  // The run must outlive the window; the window observes it.
  TForm1(const TConverterProgram& program, TBatchRun& run);
  ~TForm1() override;

  // False when FormCreate refused every input: the program then ends once
  // the message boxes are closed.
  bool Armed() const { return Timer1->Enabled(); }
  // 0 when every input was converted, 1 otherwise (refused, failed, stopped).
  int ExitStatus() const { return exitStatus_; }
  bool Converting() const { return converting_; }
  // A batch's one box listing the files that were not converted, if any.
  void ShowBatchMessages();

  ui::TLabel* Label1;
  ui::TProgressBar* ProgressBar1;
  ui::TButton* Button1;
  ui::TShadowLabel* ShadowLabel1;
  ui::TTimer* Timer1;

  void Button1Click();
  // The completion handlers: Velmora's is VorbisOut1Done, Tarnwell's
  // MP3Out1Done. Main thread, once a file of the run has ended.
  void VorbisOut1Done(TComponent* Sender);
  void MP3Out1Done(TComponent* Sender);
  // Main thread: the progress shown changed.
  void MP3Out1Progress(TComponent* Sender);

  // TBatchObserver
  void Changed() override;  // any thread
  void WaitForChange() override;
  void FileEnded(const TFileResult& result) override;
  void Warning(const std::string& text, const std::string& file) override;
  void ProgressChanged() override;

 private:
  void FormCreate();
  void Timer1Timer();
  void RunConversion();
  void OutputDone();
  void Say(const std::string& text, const std::string& file);

  const TConverterProgram& program_;
  TBatchRun& run_;
  TFileResult ended_;  // the file the completion handler is told about
  std::vector<std::pair<std::string, std::string>> batchMessages_;  // file, text
  bool converting_ = false;
  int exitStatus_ = 1;
};

}  // namespace qm
