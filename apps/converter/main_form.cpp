#include "apps/converter/main_form.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>

#include "platform/streams/streams.h"
#include "platform/ui/application.h"

namespace qm {

using namespace form_messages;

std::string OutputName(const std::string& inputPath, const std::string& extension) {
  size_t slash = inputPath.find_last_of('/');
  size_t dot = inputPath.find_last_of('.');
  bool dotInLastComponent = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (dotInLastComponent ? inputPath.substr(0, dot) : inputPath) + extension;
}

namespace {
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

TForm1::TForm1(const TConverterProgram& program, const std::string& inputPath)
    : ui::TForm(249, 89, program.Caption), TComponent(nullptr), program_(program) {
  Label1 = new ui::TLabel(this, 8, 8, program.LabelWidth, 13, program.LabelCaption);
  ProgressBar1 = new ui::TProgressBar(this, 8, 32, 233, 16);
  Button1 = new ui::TButton(this, 152, 56, 91, 25, kStopCaption);
  ShadowLabel1 = new ui::TShadowLabel(this, 8, 62, 57, 13, kShadowCaption, ui::TShadowPos::spRightBottom);
  Timer1 = new ui::TTimer(this, 1000);
  setTabOrder(ProgressBar1, Button1);

  Button1->OnClick = [this] { Button1Click(); };
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnCloseQuery = [this] { return !converting_; };  // the close box does not interrupt a conversion

  WaveIn1 = new TWaveIn(this);
  WaveIn1->SetName("WaveIn1");
  TOutputHandlers handlers{[this](TComponent* s) { OutputDone(s); }, [this](TComponent* s) { MP3Out1Progress(s); }};
  pipeline_ = program.CreatePipeline(*this, *WaveIn1, handlers);
  pipeline_->Output().OnThreadException = [this](TComponent*, const std::exception& e) { OutputFailed(e.what()); };

  FormCreate(inputPath);
}

TForm1::~TForm1() {
  // The pipeline's components go with TComponent; nothing runs any more, but
  // a window closed before its conversion still holds the source open.
  ReleaseSource();
}

void TForm1::ReleaseSource() {
  while (WaveIn1->OpenCount() > 0) WaveIn1->CloseFile();
}

void TForm1::FormCreate(const std::string& inputPath) {
  if (!FileExists(inputPath)) {
    ui::ShowMessage(kFileNotFound);
    return;
  }
  WaveIn1->SetFileName(inputPath);
  std::string outputName = OutputName(inputPath, program_.OutputExtension);

  // Refuse what cannot be converted before any file is touched. The reader
  // stays open until the conversion ends, so its header is read only once.
  try {
    WaveIn1->OpenFile();
    if (WaveIn1->WavType() == wtUnsupported) throw EAudioException(kFormatNotRecognised);
    pipeline_->CheckSource(*WaveIn1);
    // Converting song.OGG into song.OGG would delete the source first.
    if (SameFile(inputPath, outputName)) throw EAudioException(kOutputIsSource);
  } catch (const std::exception& e) {
    ReleaseSource();
    ui::ShowMessage(e.what());
    return;
  }

  if (FileExists(outputName)) ::unlink(outputName.c_str());  // a failed deletion is ignored
  pipeline_->SetFileNames(outputName);
  Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer() {
  Timer1->SetEnabled(false);
  RunConversion();
}

void TForm1::RunConversion() {
  auto& app = ui::TApplication::Instance();
  TAudioOutput& output = pipeline_->Output();
  converting_ = true;
  Finished = false;
  try {
    output.Run();
  } catch (const std::exception& e) {
    OutputFailed(e.what());
  }
  // The worker's reports arrive as posted calls, which end each wait; the
  // heartbeat only bounds a wait, it does not poll for work.
  QTimer heartbeat;
  heartbeat.start(500);
  while (!Finished) app.WaitForMessages();
  while (output.Status() != TOutputStatus::Idle) app.WaitForMessages();
  heartbeat.stop();
  app.ProcessMessages();  // apply the last progress report

  ReleaseSource();
  converting_ = false;
  exitStatus_ = completed_ && !stopped_ && !failed_ ? 0 : 1;
  close();
}

void TForm1::Button1Click() {
  pipeline_->Output().Stop();
  stopped_ = true;
  Finished = true;
}

void TForm1::MP3Out1Progress(TComponent*) {
  int value = pipeline_->Output().Progress();
  QMetaObject::invokeMethod(
      this,
      [this, value] {
        ProgressBar1->SetPosition(value);
        ui::TApplication::Instance().SetTitle(std::to_string(value) + program_.ProgressTitle);
        ProgressBar1->repaint();
      },
      Qt::QueuedConnection);
}

void TForm1::OutputDone(TComponent* Sender) {
  // Tarnwell attaches this to both outputs; only the one that runs counts.
  if (Sender != &pipeline_->Output()) return;
  completed_ = true;
  Finished = true;
  QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);  // wake the driver
}

void TForm1::OutputFailed(const std::string& message) {
  failed_ = true;
  QMetaObject::invokeMethod(
      this,
      [this, message] {
        ui::ShowMessage(message);
        Finished = true;
      },
      Qt::QueuedConnection);
}

}  // namespace qm
