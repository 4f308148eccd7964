#include "platform/ui/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>

namespace qm::ui {

namespace {

TApplication* g_instance = nullptr;
int g_signalPipe[2] = {-1, -1};
QtMessageHandler g_qtHandler = nullptr;

void OnSignal(int) {
  char c = 1;
  // Only async-signal-safe work here: the main thread does the rest.
  [[maybe_unused]] ssize_t r = ::write(g_signalPipe[1], &c, 1);
}

// Qt's notes about the session (no runtime folder and the like) are noise
// for a user without a display; everything else passes.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
  if (g_qtHandler) g_qtHandler(type, context, message);
}

bool NoDisplay() {
  auto unset = [](const char* name) {
    const char* v = std::getenv(name);
    return !v || !*v;
  };
  return unset("DISPLAY") && unset("WAYLAND_DISPLAY");
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) {
  if (NoDisplay()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  g_qtHandler = qInstallMessageHandler(FilterQtMessages);
  app_ = std::make_unique<QApplication>(argc, argv);
  headless_ = QGuiApplication::platformName() == QLatin1String("offscreen");
  // Programs end when their code says so, not when a window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  g_instance = this;
}

TApplication::~TApplication() {
  if (progressLineShown_) std::fputc('\n', stderr);
  signalNotifier_.reset();
  g_instance = nullptr;
  // Without a display the program ends right after this; tearing down the
  // font database would cost a converter more CPU than its whole start-up.
  if (headless_) (void)app_.release();
  else app_.reset();
}

TApplication& TApplication::Instance() { return *g_instance; }

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  QGuiApplication::setApplicationDisplayName(QString::fromLocal8Bit(title.c_str()));
  if (headless_ && ::isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "\r%s\033[K", title.c_str());
    std::fflush(stderr);
    progressLineShown_ = true;
  }
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::WaitForMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int TApplication::Run() { return QCoreApplication::exec(); }

void TApplication::Terminate(int exitStatus) { QCoreApplication::exit(exitStatus); }

void TApplication::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

void TApplication::OnTerminationSignal(std::function<void()> handler) {
  signalHandler_ = std::move(handler);
  if (!signalNotifier_) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalNotifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
      char buf[16];
      while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
      }
      if (signalHandler_) signalHandler_();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }
}

void ShowMessage(const std::string& text) {
  if (!g_instance || g_instance->Headless()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), QString::fromLocal8Bit(text.c_str()),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace qm::ui
