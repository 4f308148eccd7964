// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/launcher_entry.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qm::ui {

namespace {
constexpr char kConnectionName[] = "qm-launcher-entry";
constexpr char kObjectPath[] = "/org/quillmoor/LauncherEntry";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
// How long a bus may take to greet us before it counts as absent.
constexpr int kGreetingWaitMs = 300;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Waits for `events` on `fd` until `deadline`; true when they came.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return (p.revents & events) != 0;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Connects to the socket and starts the bus's authentication: a live bus
// answers at once (accepting or rejecting), a hung one never does.
bool BusAnswers(const std::string& socketPath) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size() +
                                                  (socketPath[0] == '\0' ? 0 : 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGreetingWaitMs);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0 || errno == EINPROGRESS || errno == EAGAIN) {
    static const char kAuth[] = "\0AUTH\r\n";  // the credentials byte, then a request for the mechanisms
    if (WaitFor(fd, POLLOUT, deadline) && ::send(fd, kAuth, sizeof kAuth - 1, MSG_NOSIGNAL) > 0 &&
        WaitFor(fd, POLLIN, deadline)) {
      char reply[64];
      answered = ::recv(fd, reply, sizeof reply, 0) > 0;
    }
  }
  ::close(fd);
  return answered;
}

}  // namespace

std::string TLauncherEntry::SessionBusSocket() {
  // The first unix transport of the address; other transports are not used.
  std::string address = Env("DBUS_SESSION_BUS_ADDRESS");
  if (address.empty()) {
    // Without an address only the per-user socket counts: the bus library
    // may otherwise try to launch a bus of its own.
    std::string runtime = Env("XDG_RUNTIME_DIR");
    std::error_code ec;
    return !runtime.empty() && std::filesystem::is_socket(runtime + "/bus", ec) ? runtime + "/bus" : "";
  }
  size_t start = 0;
  while (start < address.size()) {
    size_t end = address.find(';', start);
    std::string transport = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? address.size() : end + 1;
    if (transport.rfind("unix:", 0) != 0) continue;
    for (const char* key : {"path=", "abstract="}) {
      size_t at = transport.find(key);
      if (at == std::string::npos || (transport[at - 1] != ':' && transport[at - 1] != ',')) continue;
      size_t valueStart = at + std::strlen(key);
      std::string value = transport.substr(valueStart, transport.find(',', valueStart) - valueStart);
      return std::strcmp(key, "path=") == 0 ? value : std::string(1, '\0') + value;
    }
  }
  return "";
}

TLauncherEntry::TLauncherEntry(const std::string& desktopEntry)
    : appUri_("application://" + desktopEntry + ".desktop") {
  if (!BusAnswers(SessionBusSocket())) return;
  QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
  joined_ = connection.isConnected();
  if (!joined_) QDBusConnection::disconnectFromBus(kConnectionName);
}

TLauncherEntry::~TLauncherEntry() {
  if (visible_) Send(shownPercent_, false);
  if (joined_) QDBusConnection::disconnectFromBus(kConnectionName);
}

bool TLauncherEntry::Joined() const { return joined_; }

void TLauncherEntry::SetProgress(int percent) {
  if (percent == shownPercent_ && visible_) return;
  Send(percent, true);
}

void TLauncherEntry::HideProgress() {
  if (visible_) Send(shownPercent_, false);
}

void TLauncherEntry::Send(int percent, bool visible) {
  if (!joined_) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, "Update");
  QVariantMap properties;
  properties.insert("progress", percent / 100.0);
  properties.insert("progress-visible", visible);
  signal << QString::fromStdString(appUri_) << properties;
  // A signal is queued, never waited on; a failed send only loses the show.
  QDBusConnection(kConnectionName).send(signal);
  shownPercent_ = percent;
  visible_ = visible;
}

}  // namespace qm::ui
