#include "platform/ui/launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace qm::ui {

namespace {
constexpr char kConnectionName[] = "qm-launcher-entry";
constexpr char kObjectPath[] = "/org/quillmoor/LauncherEntry";
constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

// Written once by the joining thread before `state` turns Joined; read by
// the main thread only after that.
struct TLauncherEntry::TBus {
  enum State { Joining, Joined, Absent };
  std::atomic<State> state{Joining};
  QDBusConnection connection{QString()};
};

bool TLauncherEntry::SessionBusNamed() {
  if (!Env("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  // Without an address the bus library may try to launch a bus of its own;
  // only the per-user socket counts.
  std::string runtime = Env("XDG_RUNTIME_DIR");
  std::error_code ec;
  return !runtime.empty() && std::filesystem::is_socket(runtime + "/bus", ec);
}

TLauncherEntry::TLauncherEntry(const std::string& desktopEntry)
    : appUri_("application://" + desktopEntry + ".desktop"), bus_(std::make_shared<TBus>()) {
  if (!SessionBusNamed()) {
    bus_->state = TBus::Absent;
    return;
  }
  // Joining waits for the bus's answer, which a stuck bus may never give.
  joiner_ = std::thread([bus = bus_] {
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    if (!connection.isConnected()) {
      bus->state = TBus::Absent;
      return;
    }
    bus->connection = connection;
    bus->state = TBus::Joined;
  });
}

// A thread left waiting inside the bus library must not meet that
// library's teardown when the process exits: once one is left behind, the
// process ends, after flushing its streams, without running the static
// destructors that remain (the bus library's among them).
void EndWithoutTeardownOnceAThreadIsLeft() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    ::on_exit([](int status, void*) {
      std::fflush(nullptr);
      std::_Exit(status);
    }, nullptr);
  });
}

TLauncherEntry::~TLauncherEntry() {
  if (visible_) Send(shownPercent_, false);
  if (!joiner_.joinable()) return;
  // A bus that is gone answers at once; give the join that long, so only a
  // stuck bus leaves the thread behind (by then it is inside the library).
  for (int waited = 0; bus_->state == TBus::Joining && waited < 300; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A thread still waiting on a stuck bus must not hold the program's end.
  if (bus_->state == TBus::Joining) {
    EndWithoutTeardownOnceAThreadIsLeft();
    joiner_.detach();
    return;
  }
  joiner_.join();
  if (bus_->state == TBus::Joined) {
    bus_->connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(kConnectionName);
  }
}

bool TLauncherEntry::Joined() const { return bus_->state == TBus::Joined; }

void TLauncherEntry::SetProgress(int percent) {
  if (percent == shownPercent_ && visible_) return;
  Send(percent, true);
}

void TLauncherEntry::HideProgress() {
  if (visible_) Send(shownPercent_, false);
}

void TLauncherEntry::Send(int percent, bool visible) {
  if (bus_->state != TBus::Joined) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, "Update");
  QVariantMap properties;
  properties.insert("progress", percent / 100.0);
  properties.insert("progress-visible", visible);
  signal << QString::fromStdString(appUri_) << properties;
  // A signal is queued, never waited on; a failed send only loses the show.
  bus_->connection.send(signal);
  shownPercent_ = percent;
  visible_ = visible;
}

}  // namespace qm::ui
