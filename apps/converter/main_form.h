#pragma once
// TForm1: the converters' window. It holds WaveIn1 and the program's
// pipeline, starts the conversion one timer tick after it was created,
// shows progress, offers the stop button and closes itself at the end.
//
// The output's worker calls the progress and completion handlers; they only
// hand values to the main thread, which applies them to the window.

#include <atomic>
#include <memory>
#include <string>

#include "apps/converter/converter_program.h"
#include "platform/component/component.h"
#include "platform/ui/controls.h"

namespace qm {

namespace form_messages {
inline constexpr const char* kFileNotFound = "Erreur : fichier introuvable !?";
inline constexpr const char* kFormatNotRecognised = "Erreur : format de fichier non reconnu !?";
inline constexpr const char* kOutputIsSource = "Erreur : le fichier de sortie est le fichier source !?";
inline constexpr const char* kStopCaption = "&Stopper !";
inline constexpr const char* kShadowCaption = "Quillmoor";
}  // namespace form_messages

// The input path with its extension replaced by `extension`: the part of
// the last path component from its last dot; a last component without a
// dot gets the extension appended.
std::string OutputName(const std::string& inputPath, const std::string& extension);

class TForm1 : public ui::TForm, public TComponent {
  Q_OBJECT
 public:
  TForm1(const TConverterProgram& program, const std::string& inputPath);
  ~TForm1() override;

  // False when FormCreate refused the input: the window then only waits to
  // be closed.
  bool Armed() const { return Timer1->Enabled(); }
  // 0 when the conversion completed, 1 otherwise (refused input, failure, stop).
  int ExitStatus() const { return exitStatus_; }
  // Ends the program once the window is closed by the user.
  std::function<void()> OnClosed;

  ui::TLabel* Label1;
  ui::TProgressBar* ProgressBar1;
  ui::TButton* Button1;
  ui::TShadowLabel* ShadowLabel1;
  ui::TTimer* Timer1;
  TWaveIn* WaveIn1;

 private:
  void FormCreate(const std::string& inputPath);
  // Balances the open that FormCreate keeps for the conversion.
  void ReleaseSource();
  void Timer1Timer();
  void RunConversion();
  // Public: the termination signals act as this button.
 public:
  void Button1Click();
  bool Converting() const { return converting_; }

 private:
  void MP3Out1Progress(TComponent* Sender);  // worker thread
  void OutputDone(TComponent* Sender);       // worker thread
  void OutputFailed(const std::string& message);  // worker thread, or Run's caller

  const TConverterProgram& program_;
  std::unique_ptr<TConverterPipeline> pipeline_;
  std::atomic<bool> Finished{false};
  std::atomic<bool> completed_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopped_{false};
  bool converting_ = false;
  int exitStatus_ = 1;
};

}  // namespace qm
