// SPDX-License-Identifier: GPL-3.0-or-later
// Window titles on a real X server (Xvfb), read back as a task bar reads
// them (_NET_WM_NAME): captions exactly as written, no application name
// appended, and the progress title while a conversion runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform_ui/child_process.h"
#include "tests/support/test_support.h"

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


// An Xvfb server on a display number nobody holds; stopped on destruction.
// Tests running at once race for numbers: the server's lock file, which
// holds its process id, says which server won.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int number = 70; number < 170 && name_.empty(); ++number) {
      std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      if (test::Exists(lock)) continue;
      std::string name = ":" + std::to_string(number);
      pid_ = ::fork();
      if (pid_ == 0) {
        ::execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {  // lost the number
          pid_ = -1;
          break;
        }
        bool ours = test::Exists(lock) && std::stoi("0" + Trim(test::ReadText(lock))) == pid_;
        RunOptions probe = OnDisplay(name);
        probe.timeoutSeconds = 5;
        if (ours && test::Run({"xprop", "-root", "-notype", "_NONE"}, probe).status == 0) {
          name_ = name;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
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
// collected while it runs. Windows are found by their class, which Qt
// sets from the program's name.
std::set<std::string> TitlesWhileRunning(const std::string& display, const std::vector<std::string>& argv,
                                         const std::string& cwd, const std::map<std::string, std::string>& env,
                                         test::RunResult& result) {
  std::atomic<bool> done{false};
  RunOptions options = OnDisplay(display);
  options.cwd = cwd;
  for (const auto& [name, value] : env) options.env[name] = value;
  std::thread program([&] {
    result = Run(argv, options);
    done = true;
  });
  std::string className = argv[0].substr(argv[0].rfind('/') + 1);
  std::set<std::string> titles;
  while (!done) {
    RunOptions tool = OnDisplay(display);
    tool.timeoutSeconds = 5;
    std::istringstream ids(Run({"xdotool", "search", "--classname", className}, tool).out);
    for (std::string id; ids >> id;) {
      std::string line = Run({"xprop", "-id", id, "-notype", "_NET_WM_NAME"}, tool).out;
      // _NET_WM_NAME = "Velmora"
      auto open = line.find(" = \"");
      if (open != std::string::npos) titles.insert(Trim(line).substr(open + 4, Trim(line).size() - open - 5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  program.join();
  return titles;
}

class WindowTitle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("Xvfb") || !HaveTool("xprop") || !HaveTool("xdotool"))
      GTEST_SKIP() << "Xvfb, xprop and xdotool are needed (scripts/install-deps.sh)";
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
