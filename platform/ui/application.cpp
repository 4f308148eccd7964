#include "platform/ui/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/controls.h"
#include "platform/ui/display.h"
#include "platform/ui/launcher_entry.h"
#include "platform/ui/terminal.h"
#include "platform/ui/ui_texts.h"

namespace qm::ui {

namespace {

TApplication* g_instance = nullptr;
QtMessageHandler g_qtHandler = nullptr;

// Written by the signal handler, so lock-free atomics and a pipe only.
int g_signalPipe[2] = {-1, -1};
std::atomic<int> g_pendingSignal{0};   // received, not yet handed to the handler
std::atomic<int> g_receivedSignal{0};  // the first one received: how the program ends
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
  int savedErrno = errno;
  int none = 0;
  g_receivedSignal.compare_exchange_strong(none, signal);
  g_pendingSignal.store(signal);
  char c = 1;
  [[maybe_unused]] ssize_t r = ::write(g_signalPipe[1], &c, 1);  // wakes the main thread
  errno = savedErrno;
}

// Qt's notes about the session (no runtime folder and the like) are noise
// for a user without a display; everything else passes.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
  if (g_qtHandler) g_qtHandler(type, context, message);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
  TDisplayChoice display = ChooseDisplay();
  if (!display.Unreachable.empty()) {
    char text[512];
    std::snprintf(text, sizeof text, kDisplayNotOpened, display.Unreachable.c_str());
    WriteTerminalLine(MessageLine(ProgramName(), "", text));
  }
  // Without a display the choice stays in the environment, so a program we
  // start runs without one too; a window system we checked is ours alone.
  if (!display.Platform.empty()) setenv("QT_QPA_PLATFORM", display.Platform.c_str(), 1);
  g_qtHandler = qInstallMessageHandler(FilterQtMessages);
  app_ = std::make_unique<QApplication>(argc, argv);
  if (!display.Platform.empty() && display.Platform != "offscreen") unsetenv("QT_QPA_PLATFORM");
  headless_ = QGuiApplication::platformName() == QLatin1String("offscreen");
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
  // Without a display the program ends right after this; tearing down the
  // font database would cost a converter more CPU than its whole start-up.
  if (headless_) (void)app_.release();
  else app_.reset();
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
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalNotifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
    char buf[16];
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    if (g_pendingSignal.exchange(0) != 0 && signalHandler_) signalHandler_();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signal : kTerminationSignals) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    // Whoever started us with the signal ignored (nohup, a background job)
    // asked for the run to survive it.
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &sa, nullptr);
  }
}

int TApplication::PendingTerminationSignal() { return g_pendingSignal.load(); }

void TApplication::ExitBySignalIfAny() {
  int signal = g_receivedSignal.load();
  if (signal == 0) return;
  StandardError().EndProgressLine();
  std::fflush(nullptr);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  // Only reached if the signal could not end the program.
  ::_exit(128 + signal);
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
