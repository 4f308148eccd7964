// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/controls.h"
#include "platform/terminal/display.h"
#include "platform/ui/launcher_entry.h"
#include "platform/terminal/stop_signals.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/ui_texts.h"

namespace qm::ui {

namespace {

TApplication* g_instance = nullptr;
QtMessageHandler g_qtHandler = nullptr;
// Qt is starting its window system (the QApplication is being made).
bool g_starting = false;

// Qt's notes about the session (no runtime folder and the like) are noise
// for a user without a display; everything else passes.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
  // A window system that cannot start is said in our own one line.
  if (g_starting &&
      (message.contains(QLatin1String("could not connect to display")) ||
       message.contains(QLatin1String("Could not load the Qt platform plugin")) ||
       message.contains(QLatin1String("Failed to create wl_display"))))
    return;
  if (g_qtHandler) g_qtHandler(type, context, message);
}

// Qt's Wayland support is a separate package; without it a Wayland-only
// session has no window system Qt can use.
bool QtHasWayland() {
  namespace fs = std::filesystem;
  std::string plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(plugins) / "platforms", ec))
    if (entry.path().filename().string().starts_with("libqwayland")) return true;
  return false;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
  TDisplayChoice display = ChooseDisplay(QtHasWayland());
  if (!display.Unreachable.empty()) {
    char text[512];
    std::snprintf(text, sizeof text, kDisplayNotOpened, display.Unreachable.c_str());
    WriteTerminalLine(MessageLine(ProgramName(), "", text));
  }
  const char* user = std::getenv("QT_QPA_PLATFORM");
  const std::string userChoice = user ? user : "";
  const char* session = std::getenv("XDG_SESSION_TYPE");
  setenv("QT_QPA_PLATFORM", QtPlatforms(display, userChoice, session ? session : "").c_str(), 1);
  g_qtHandler = qInstallMessageHandler(FilterQtMessages);
  g_starting = true;
  app_ = std::make_unique<QApplication>(argc, argv);
  g_starting = false;
  headless_ = QGuiApplication::platformName() == QLatin1String("offscreen");
  // Without a display the choice stays in the environment, so a program we
  // start runs without one too; a window system we checked is ours alone.
  if (headless_) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  else if (!userChoice.empty()) setenv("QT_QPA_PLATFORM", userChoice.c_str(), 1);
  else unsetenv("QT_QPA_PLATFORM");
  // A display that went between the check and Qt's start, or the user's
  // platform that could not start: said as a display that was never there.
  if (headless_ && display.Platform != "offscreen" && userChoice.find("offscreen") == std::string::npos) {
    char text[512];
    std::snprintf(text, sizeof text, kDisplayNotOpened, NamedDisplays().c_str());
    WriteTerminalLine(MessageLine(ProgramName(), "", text));
  }
  // Programs end when their code says so, not when a window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  g_instance = this;
}

TApplication::~TApplication() {
  StandardError().EndProgressLine();
  SetTitleShownInWindow(nullptr);
  launcher_.reset();
  signalNotifier_.reset();
  g_instance = nullptr;
  app_.reset();
}

TApplication& TApplication::Instance() { return *g_instance; }

TApplication* TApplication::InstanceOrNull() { return g_instance; }

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  // Never Qt's application display name: Qt appends it to every window title.
  if (titleForm_) titleForm_->ShowTitle(title_);
  if (headless_) StandardError().ShowProgress(title);
}

void TApplication::SetTitleShownInWindow(TForm* form) {
  if (titleForm_ == form) return;
  if (titleForm_) titleForm_->ShowCaption();
  titleForm_ = form;
  if (titleForm_) titleForm_->ShowTitle(title_);
  else if (launcher_) launcher_->HideProgress();
}

void TApplication::SetDesktopEntry(const std::string& id) {
  desktopEntry_ = id;
  QGuiApplication::setDesktopFileName(QString::fromStdString(id));
}

void TApplication::SetTaskbarProgress(int percent) {
  if (headless_) return;
  if (!launcher_) launcher_ = std::make_unique<TLauncherEntry>(desktopEntry_.empty() ? ProgramName() : desktopEntry_);
  launcher_->SetProgress(percent);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::WaitForMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int TApplication::Run() { return QCoreApplication::exec(); }

void TApplication::Terminate(int exitStatus) { QCoreApplication::exit(exitStatus); }

void TApplication::OnTerminationSignal(std::function<void()> handler) {
  signalHandler_ = std::move(handler);
  if (signalNotifier_) return;
  CatchStopSignals();
  if (StopSignalFd() < 0) return;
  signalNotifier_ = std::make_unique<QSocketNotifier>(StopSignalFd(), QSocketNotifier::Read);
  QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
    DrainStopSignalFd();
    if (TakePendingStopSignal() != 0 && signalHandler_) signalHandler_();
  });
}

int TApplication::PendingTerminationSignal() { return PendingStopSignal(); }

void TApplication::ExitBySignalIfAny() {
  int signal = ReceivedStopSignal();
  if (signal == 0) return;
  StandardError().EndProgressLine();
  std::fflush(nullptr);
  RaiseWithDefaultAction(signal);
}

void ShowMessage(const std::string& text, const std::string& subject) {
  if (!g_instance || g_instance->Headless()) {
    StandardError().WriteLine(MessageLine(ProgramName(), subject, text));
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(g_instance->Title().c_str()),
                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
  box.exec();
}

void WriteTerminalLine(const std::string& text) { StandardError().WriteLine(text); }

}  // namespace qm::ui
