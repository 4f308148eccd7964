// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helper processes of the UI tests (a private session bus, its monitor).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/event_wait.h"

namespace qm::ui {

// A child process whose standard output is read through a pipe.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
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
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Reads until `text` has arrived, the child closed its output, or `limit`
  // passed; returns all read. Sleeps until output arrives.
  std::string ReadUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    qm::test::TEventWait wait;
    wait.WatchDescriptor(out_);
    wait.Until(
        [&] {
          if (read_.find(text) != std::string::npos) return true;
          pollfd p{out_, POLLIN, 0};
          if (::poll(&p, 1, 0) <= 0) return false;  // nothing yet: wait
          char buf[4096];
          const ssize_t n = ::read(out_, buf, sizeof buf);
          if (n <= 0) return true;  // the child's end of the pipe is closed
          read_.append(buf, static_cast<size_t>(n));
          return read_.find(text) != std::string::npos;
        },
        limit);
    return read_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string read_;
};

// A private session bus and a monitor of the launcher-entry signals on it;
// `Address` is empty when the bus could not be started.
struct LauncherEntryWatch {
  ChildProcess bus{{"dbus-daemon", "--session", "--nofork", "--print-address=1"}};
  std::string Address;
  std::unique_ptr<ChildProcess> monitor;

  LauncherEntryWatch() {
    std::string line = bus.ReadUntil("\n");
    if (line.find("unix:") == std::string::npos) return;
    Address = line.substr(0, line.find('\n'));
    monitor = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-monitor", "--address", Address, "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
    monitor->ReadUntil("NameLost");  // it has taken its place on the bus
  }
};

}  // namespace qm::ui
