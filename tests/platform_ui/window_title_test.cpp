// SPDX-License-Identifier: GPL-3.0-or-later
// Window titles on a real X server (Xvfb), read back as a task bar reads
// them (_NET_WM_NAME): captions exactly as written, no application name
// appended, and the progress title while a conversion runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform_ui/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/support/test_support.h"
#include "tests/support/window_titles.h"

namespace qm::ui {
namespace {

using test::BuiltProgram;
using test::HaveTool;
using test::Run;
using test::RunOptions;
using test::TempDir;

RunOptions OnDisplay(const std::string& display);

std::string Trim(std::string s) {
  while (!s.empty() && (s.front() == ' ')) s.erase(0, 1);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}


// An Xvfb server on a display number nobody holds: the server picks the
// number itself and writes it to a pipe once it accepts connections, so
// tests running at once never race for one. Stopped on destruction.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::dup(ready[1]);  // without close-on-exec: the server writes to it
      const std::string number = std::to_string(fd);
      ::execlp("Xvfb", "Xvfb", "-displayfd", number.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    // The number and its newline, or the end of the pipe if the server died.
    std::string said;
    test::TEventWait wait;
    wait.WatchDescriptor(ready[0]);
    wait.Until(
        [&] {
          char buf[32];
          const ssize_t n = ::read(ready[0], buf, sizeof buf);
          if (n > 0) said.append(buf, static_cast<size_t>(n));
          return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || said.find('\n') != std::string::npos;
        },
        std::chrono::seconds(60));
    ::close(ready[0]);
    if (said.find('\n') != std::string::npos) name_ = ":" + Trim(said);
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

RunOptions OnDisplay(const std::string& display) {
  RunOptions options;
  options.env["DISPLAY"] = display;
  options.unsetEnv = {"QT_QPA_PLATFORM"};
  options.timeoutSeconds = 60;
  return options;
}

// The titles of a program's top-level windows, as a task bar reads them,
// collected from the server's events while it runs. Windows are found by
// their class instance, which Qt sets from the program's name.
std::set<std::string> TitlesWhileRunning(const std::string& display, const std::vector<std::string>& argv,
                                         const std::string& cwd, const std::map<std::string, std::string>& env,
                                         test::RunResult& result) {
  test::TWindowTitles windows(display);
  EXPECT_TRUE(windows.Connected()) << display;
  RunOptions options = OnDisplay(display);
  options.cwd = cwd;
  for (const auto& [name, value] : env) options.env[name] = value;
  int ended[2];
  if (::pipe2(ended, O_CLOEXEC) != 0) return {};
  std::atomic<bool> done{false};
  std::thread program([&] {
    result = Run(argv, options);
    done = true;
    ::close(ended[1]);  // wakes the wait
  });
  test::TEventWait wait;
  wait.WatchDescriptor(windows.Descriptor());
  wait.WatchDescriptor(ended[0]);
  wait.Until(
      [&] {
        windows.Take();
        return done.load();
      },
      std::chrono::seconds(120));
  program.join();
  ::close(ended[0]);
  windows.Take();
  return windows.Titles(argv[0].substr(argv[0].rfind('/') + 1));
}

class WindowTitle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is needed (scripts/install-deps.sh)";
    ASSERT_FALSE(display_.Name().empty()) << "Xvfb did not start";
  }
  VirtualDisplay display_;
};

TEST_F(WindowTitle, ConverterShowsItsCaptionThenTheProgressTitle) {
  TempDir dir;
  // Long enough that the run is seen for a while after the start delay.
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 44100 * 40)));
  // A dock on the session bus sees the progress of the run, then its end.
  bool haveBus = test::HaveTool("dbus-daemon") && test::HaveTool("dbus-monitor");
  std::unique_ptr<LauncherEntryWatch> dock = haveBus ? std::make_unique<LauncherEntryWatch>() : nullptr;
  std::map<std::string, std::string> env;
  if (dock) env["DBUS_SESSION_BUS_ADDRESS"] = dock->Address;
  test::RunResult r;
  std::set<std::string> titles =
      TitlesWhileRunning(display_.Name(), {BuiltProgram("velmora"), dir / "song.wav"}, "", env, r);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(titles.count("Velmora")) << "the caption before the run";
  std::regex allowed("Velmora|[0-9]{1,3}% conversion Velmora");
  int progressTitles = 0;
  for (const std::string& title : titles) {
    EXPECT_TRUE(std::regex_match(title, allowed)) << "unexpected title: " << title;
    progressTitles += title != "Velmora";
  }
  EXPECT_GT(progressTitles, 0) << "the progress title never reached the window";
  if (!dock) return;
  std::string seen = dock->monitor->ReadUntil("boolean false");
  EXPECT_NE(seen.find("string \"application://org.quillmoor.Velmora.desktop\""), std::string::npos) << seen;
  size_t shown = seen.find("boolean true");
  EXPECT_NE(shown, std::string::npos) << seen;
  EXPECT_NE(seen.find("boolean false", shown), std::string::npos) << "the progress stayed on the dock\n" << seen;
}

TEST_F(WindowTitle, UpdaterCaptionHasNoSuffix) {
  TempDir dir;  // nothing to update: the window only waits, then ends
  test::RunResult r;
  std::set<std::string> titles = TitlesWhileRunning(display_.Name(), {BuiltProgram("updater")}, dir.Path(), {}, r);
  EXPECT_EQ(titles, std::set<std::string>{"Pellisar - https://quillmoor.example"}) << r.err;
}

}  // namespace
}  // namespace qm::ui
