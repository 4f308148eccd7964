// Task-bar progress over the session bus: what a dock receives, and that a
// missing or stuck bus never holds the program.
#include "platform/ui/launcher_entry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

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

// A child process whose standard output is read through a pipe.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Reads until `text` has arrived (or `limit` passed); returns all read.
  std::string ReadUntil(const std::string& text, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      read_.append(buf, static_cast<size_t>(n));
    }
    return read_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string read_;
};

TEST(LauncherEntry, DockReceivesProgressThenItsRemoval) {
  if (!test::HaveTool("dbus-daemon") || !test::HaveTool("dbus-monitor")) GTEST_SKIP() << "dbus-daemon is needed";
  Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  std::string address = bus.ReadUntil("\n");
  ASSERT_NE(address.find("unix:"), std::string::npos) << address;
  address.pop_back();
  Child monitor({"dbus-monitor", "--address", address, "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
  monitor.ReadUntil("NameLost");  // it has taken its place on the bus
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);

  {
    TLauncherEntry entry("org.quillmoor.Velmora");
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!entry.Joined() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(entry.Joined());
    entry.SetProgress(42);
    entry.SetProgress(42);  // unchanged: not resent
    entry.HideProgress();
  }
  std::string seen = monitor.ReadUntil("boolean false");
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
