#pragma once
// The application object: one per program, created first on the main thread.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) Qt's offscreen
// platform is chosen: no window is shown, message boxes write one line on
// standard error, and the title is shown as a progress line on standard
// error when that is a terminal.

#include <functional>
#include <memory>
#include <string>

class QApplication;
class QSocketNotifier;

namespace qm::ui {

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  static TApplication& Instance();

  bool Headless() const { return headless_; }
  // The task-bar text of the program.
  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }

  // Handles what is queued and returns at once.
  void ProcessMessages();
  // Waits until something arrives (a posted call, a timer, input), then
  // handles it. No CPU is used while waiting.
  void WaitForMessages();
  // The message loop; returns the exit status given to Terminate.
  int Run();
  // Ends the message loop with an exit status.
  void Terminate(int exitStatus);

  // Any thread: runs `call` on the main thread, in order.
  static void Post(std::function<void()> call);
  // SIGINT and SIGTERM run `handler` on the main thread instead of killing
  // the program.
  void OnTerminationSignal(std::function<void()> handler);

 private:
  std::unique_ptr<QApplication> app_;
  bool headless_ = false;
  bool progressLineShown_ = false;
  std::string title_;
  std::function<void()> signalHandler_;
  std::unique_ptr<QSocketNotifier> signalNotifier_;
};

// A modal message box with a single OK button. Without a display the text
// goes to standard error as one line and the call returns at once.
void ShowMessage(const std::string& text);

}  // namespace qm::ui
