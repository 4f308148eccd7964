// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: one per program, created first on the main thread.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or none of
// them can be opened, which is said in one line on standard error) Qt's
// offscreen platform is chosen: no window is shown, message boxes write one
// line on standard error, and the title is shown as a progress line on
// standard error when that is a terminal.

#include <functional>
#include <memory>
#include <string>

class QApplication;
class QSocketNotifier;

namespace qm::ui {

class TForm;
class TLauncherEntry;

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  static TApplication& Instance();
  // Null before the application object exists and after it is gone.
  static TApplication* InstanceOrNull();

  bool Headless() const { return headless_; }
  // The task-bar text of the program. Without a display it is the progress
  // line on a terminal; with one it is the title of the window chosen by
  // SetTitleShownInWindow, if any.
  void SetTitle(const std::string& title);
  const std::string& Title() const { return title_; }
  // While `form` is set, its window title follows the application title
  // (a Linux task bar shows window titles). Null gives the window back its
  // own caption. A form destroyed while set is forgotten.
  void SetTitleShownInWindow(TForm* form);
  TForm* TitleShownInWindow() const { return titleForm_; }
  // The desktop file id the desktop knows the program by
  // ("org.quillmoor.Velmora"): docks match the window and its task-bar
  // progress to the entry by it.
  void SetDesktopEntry(const std::string& id);
  // With a display, shows `percent` (0..100) on the program's task-bar
  // entry where the desktop offers that, while a window shows the
  // application title; the bar of that window reports here itself.
  void SetTaskbarProgress(int percent);

  // Handles what is queued and returns at once.
  void ProcessMessages();
  // Waits until something arrives (a posted call, a timer, input), then
  // handles it. No CPU is used while waiting.
  void WaitForMessages();
  // The message loop; returns the exit status given to Terminate.
  int Run();
  // Ends the message loop with an exit status.
  void Terminate(int exitStatus);

  // SIGINT, SIGTERM and SIGHUP run `handler` on the main thread instead of
  // ending the program, as a stop button would. A signal the program was
  // started with ignored (nohup, a background job) stays ignored.
  void OnTerminationSignal(std::function<void()> handler);
  // The termination signal received and not yet handed to the handler, or
  // 0. Lock-free: readable from any thread, also by code that keeps the
  // message loop waiting.
  static int PendingTerminationSignal();
  // When a termination signal was received, ends the program by that signal
  // with its default action, so a shell sees 128 + its number and a script's
  // loop stops. Call from main once the stop it asked for is done; returns
  // when no signal was received (or it could not end the program).
  void ExitBySignalIfAny();

 private:
  std::unique_ptr<QApplication> app_;
  bool headless_ = false;
  std::string title_;
  TForm* titleForm_ = nullptr;
  std::string desktopEntry_;
  std::unique_ptr<TLauncherEntry> launcher_;  // made at the first progress shown
  std::function<void()> signalHandler_;
  std::unique_ptr<QSocketNotifier> signalNotifier_;
};

// A modal message box with a single OK button, titled with the application
// title and showing `text` alone. Without a display the message is one line
// on standard error, "PROGRAM: SUBJECT: TEXT" ("PROGRAM: TEXT" when
// `subject`, usually the file concerned, is empty), and the call returns at
// once, as if OK had been pressed.
void ShowMessage(const std::string& text, const std::string& subject = "");

// One line on standard error, after ending any progress line.
void WriteTerminalLine(const std::string& text);

}  // namespace qm::ui
