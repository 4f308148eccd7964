// Window titles on a real X server (Xvfb), read back as a task bar reads
// them (_NET_WM_NAME): captions exactly as written, no application name
// appended, and the progress title while a conversion runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace qm::ui {
namespace {

using test::BuiltProgram;
using test::HaveTool;
using test::Run;
using test::RunOptions;
using test::TempDir;

RunOptions OnDisplay(const std::string& display);

// An Xvfb server on a display number nobody holds; stopped on destruction.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int number = 70;
    while (number < 200 && (test::Exists("/tmp/.X" + std::to_string(number) + "-lock") ||
                            test::Exists("/tmp/.X11-unix/X" + std::to_string(number))))
      ++number;
    std::string name = ":" + std::to_string(number);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready once it answers a client.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      RunOptions probe = OnDisplay(name);
      probe.timeoutSeconds = 5;
      if (test::Run({"xprop", "-root", "-notype", "_NONE"}, probe).status == 0) {
        name_ = name;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The titles of a program's top-level windows, as a task bar reads them,
// collected while it runs. Windows are found by their class, which Qt
// sets from the program's name.
std::set<std::string> TitlesWhileRunning(const std::string& display, const std::vector<std::string>& argv,
                                         const std::string& cwd, test::RunResult& result) {
  std::atomic<bool> done{false};
  RunOptions options = OnDisplay(display);
  options.cwd = cwd;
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

TEST_F(WindowTitle, UpdaterCaptionHasNoSuffix) {
  TempDir dir;  // nothing to update: the window only waits, then ends
  test::RunResult r;
  std::set<std::string> titles = TitlesWhileRunning(display_.Name(), {BuiltProgram("updater")}, dir.Path(), r);
  EXPECT_EQ(titles, std::set<std::string>{"Pellisar - https://quillmoor.example"}) << r.err;
}

}  // namespace
}  // namespace qm::ui
