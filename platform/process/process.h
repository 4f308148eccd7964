// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting a program and waiting for it to end.
//
// The program is started directly (posix_spawn), never through a shell: the
// path is used as it stands, with no splitting, quoting or expansion. It
// inherits the caller's environment, current folder and standard handles, so
// what it prints goes where the caller's output goes and it can never block
// on a pipe nobody reads.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qm {

class TProcess {
 public:
  TProcess() = default;
  // A started process that was never waited for is waited for here, so no
  // zombie is left behind.
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // Starts the program at `path` with `args` after argv[0] (which is `path`).
  // False when it could not be started: missing, not executable, not a
  // program the system can run.
  bool Start(const std::string& path, const std::vector<std::string>& args = {});
  // Starts a helper tool of the system: `name` without a folder is looked up
  // in PATH. It reads nothing (standard input is /dev/null) and what it
  // prints is dropped; what it says on standard error stays the caller's.
  // False, as Start, when it cannot be started (not installed).
  bool StartTool(const std::string& name, const std::vector<std::string>& args = {});
  bool Started() const { return pid_ > 0; }
  // Why the last Start failed: an errno value (ENOENT, EACCES, ENOEXEC, ...),
  // 0 after a successful start.
  int StartError() const { return startError_; }
  // Waits without a time limit until the program ends; returns its exit
  // status, or 128 + the signal number that ended it. -1 when not started.
  int Wait();
  // As Wait, but while waiting asks `pendingSignal` (about every 50 ms) for
  // a signal to pass on: when it answers a signal number, the program gets
  // that signal once and is still waited for until it ends, so it is never
  // left running behind its caller. Called on the waiting thread.
  int Wait(const std::function<int()>& pendingSignal);

 private:
  bool Spawn(const std::string& path, const std::vector<std::string>& args, bool tool);
  int Reap(int options);
  pid_t pid_ = -1;
  int startError_ = 0;
  int status_ = 0;  // the raw wait status once Reap found the program ended
};

}  // namespace qm
