// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qm {

TProcess::~TProcess() {
  if (Started()) Wait();
}

namespace {

constexpr int kSignalPollMs = 50;

// The status Wait reports for a raw wait status.
int Outcome(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// A descriptor that becomes readable when the process ends, or -1 where the
// kernel has none (then the waiter sleeps between looks instead).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

bool TProcess::Start(const std::string& path, const std::vector<std::string>& args) {
  return Spawn(path, args, false);
}

bool TProcess::StartTool(const std::string& name, const std::vector<std::string>& args) {
  return Spawn(name, args, true);
}

bool TProcess::Spawn(const std::string& path, const std::vector<std::string>& args, bool tool) {
  if (Started()) return false;
  startError_ = ENOENT;
  // A path holding a NUL byte would name a shorter, other file.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::vector<std::string> argvStrings;
  argvStrings.reserve(args.size() + 1);
  argvStrings.push_back(path);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // posix_spawn (not posix_spawnp) for a program: its path is never looked
  // up in PATH. Either way a failed exec is reported here rather than as an
  // exit status of 127.
  pid_t pid = -1;
  if (tool) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    startError_ = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  } else {
    startError_ = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  }
  if (startError_ != 0) return false;
  pid_ = pid;
  return true;
}

int TProcess::Reap(int options) {
  pid_t r;
  do {
    r = ::waitpid(pid_, &status_, options);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;  // still running
  pid_ = -1;
  return r < 0 ? -1 : 1;
}

int TProcess::Wait() {
  if (!Started()) return -1;
  return Reap(0) < 0 ? -1 : Outcome(status_);
}

int TProcess::Wait(const std::function<int()>& pendingSignal) {
  if (!Started()) return -1;
  if (!pendingSignal) return Wait();
  int pidFd = OpenPidFd(pid_);
  bool passedOn = false;
  int reaped = 0;
  while ((reaped = Reap(WNOHANG)) == 0) {
    if (!passedOn) {
      if (int sig = pendingSignal()) {
        ::kill(pid_, sig);  // not yet reaped, so the pid is still this program's
        passedOn = true;
      }
    }
    if (pidFd >= 0) {
      pollfd p{pidFd, POLLIN, 0};
      ::poll(&p, 1, kSignalPollMs);
    } else {
      ::usleep(kSignalPollMs * 1000);
    }
  }
  if (pidFd >= 0) ::close(pidFd);
  return reaped < 0 ? -1 : Outcome(status_);
}

}  // namespace qm
