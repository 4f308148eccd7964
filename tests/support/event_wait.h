// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting on what happens instead of on the clock: a test that waits for a
// program's output, its end, or a window's title sleeps until the kernel or
// the X server says something changed, then looks again. The time limits
// are only a safety net, far beyond what any run needs; no length of wait
// decides an outcome.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qm::test {

class TEventWait {
 public:
  TEventWait();
  ~TEventWait();
  TEventWait(const TEventWait&) = delete;
  TEventWait& operator=(const TEventWait&) = delete;

  // Any change to an entry of `folder` wakes the wait: one made, written
  // and closed, renamed in or out, removed. The folder must exist.
  void WatchFolder(const std::string& folder);
  // A descriptor that turns readable or hangs up wakes the wait: a pipe, a
  // process (pidfd), a display connection. The caller's condition must
  // consume what it reads, or the wait wakes again at once.
  void WatchDescriptor(int fd);

  // Asks `ready` now and after each event until it says true (true), or
  // `limit` passes first (false).
  bool Until(const std::function<bool()>& ready, std::chrono::milliseconds limit);
  // Sleeps until an event or `deadline`; true when an event came.
  bool Next(std::chrono::steady_clock::time_point deadline);

 private:
  int inotify_ = -1;
  std::vector<int> descriptors_;
};

// Waits until `path` exists (made or renamed into place); false after
// `limit`. Its folder must exist.
bool WaitForPath(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace qm::test
