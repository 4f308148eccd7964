// SPDX-License-Identifier: GPL-3.0-or-later
// Task-bar progress over the session bus: what a dock receives, and that a
// missing or stuck bus never holds the program.
#include "platform/ui/launcher_entry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/platform_ui/child_process.h"
#include "tests/support/test_support.h"

namespace qm::ui {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (hadOld_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

TEST(LauncherEntry, DockReceivesProgressThenItsRemoval) {
  if (!test::HaveTool("dbus-daemon") || !test::HaveTool("dbus-monitor")) GTEST_SKIP() << "dbus-daemon is needed";
  LauncherEntryWatch watch;
  ASSERT_FALSE(watch.Address.empty()) << "the private bus did not start";
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", watch.Address);

  {
    TLauncherEntry entry("org.quillmoor.Velmora");
    ASSERT_TRUE(entry.Joined()) << "the bus is joined while the entry is made";
    entry.SetProgress(42);
    entry.SetProgress(42);  // unchanged: not resent
    entry.HideProgress();
  }
  std::string seen = watch.monitor->ReadUntil("boolean false");
  // One update showing 42%, then one taking it away, for our entry.
  size_t first = seen.find("member=Update");
  ASSERT_NE(first, std::string::npos) << seen;
  std::string shown = seen.substr(first, seen.find("member=Update", first + 1) - first);
  EXPECT_NE(shown.find("string \"application://org.quillmoor.Velmora.desktop\""), std::string::npos) << seen;
  EXPECT_NE(shown.find("double 0.42"), std::string::npos) << seen;
  EXPECT_NE(shown.find("boolean true"), std::string::npos) << seen;
  size_t second = seen.find("member=Update", first + 1);
  ASSERT_NE(second, std::string::npos) << seen;
  EXPECT_NE(seen.find("boolean false", second), std::string::npos) << seen;
  EXPECT_EQ(seen.find("member=Update", second + 1), std::string::npos) << "a repeated value was resent\n" << seen;
}

// Runs `body` and says whether it returned within `limit`: a bus problem
// must cost the program nothing, so anything near the bus library's own
// 25-second wait is a fault.
template <class Fn>
bool ReturnsPromptly(Fn body, std::chrono::seconds limit = 5s) {
  auto done = std::async(std::launch::async, body);
  return done.wait_for(limit) == std::future_status::ready;
}

TEST(LauncherEntry, NoBusOrAStuckBusNeverHoldsTheProgram) {
  test::TempDir dir;
  // A socket that takes connections but never answers, like a hung bus.
  int stuck = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir / "bus";
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(stuck, 4), 0);

  struct Case {
    const char* why;
    std::string address;
    std::string runtimeDir;
  } cases[] = {
      {"nothing names a bus", "", dir / "none"},
      {"the named bus is gone", "unix:path=" + dir / "gone", ""},
      {"the bus takes the connection and never answers", "unix:path=" + path, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir);
    EXPECT_TRUE(ReturnsPromptly([] {
      TLauncherEntry entry("org.quillmoor.Tarnwell");
      for (int p = 0; p <= 100; p += 10) entry.SetProgress(p);
      entry.HideProgress();
    }));
  }
  ::close(stuck);
}

}  // namespace
}  // namespace qm::ui
