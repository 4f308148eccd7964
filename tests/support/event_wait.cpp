// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/event_wait.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace qm::test {

// Sleeps in poll() on one inotify instance and the callers' descriptors, and treats every wake-up
// only as a reason to ask the condition again. Watches must be in place before the first check, so
// that a change between check and sleep stays queued and ends the sleep.
TEventWait::TEventWait() = default;

TEventWait::~TEventWait() {
  if (inotify_ >= 0) ::close(inotify_);
}

void TEventWait::WatchFolder(const std::string& folder) {
  // Non-blocking, or the draining read in Next would hang once the queue is empty.
  if (inotify_ < 0) inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  constexpr uint32_t kChanges = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                IN_ATTRIB;
  if (inotify_ < 0 || ::inotify_add_watch(inotify_, folder.c_str(), kChanges) < 0)
    throw std::runtime_error("cannot watch " + folder);
}

// The caller keeps ownership: the destructor closes only the inotify descriptor.
void TEventWait::WatchDescriptor(int fd) { descriptors_.push_back(fd); }

bool TEventWait::Next(std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> fds;
  if (inotify_ >= 0) fds.push_back({inotify_, POLLIN, 0});
  for (int fd : descriptors_) fds.push_back({fd, POLLIN, 0});
  for (;;) {
    // Worked out anew on each pass, so interrupting signals cannot stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Rounded up, so that a wait never ends just before its deadline.
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (inotify_ >= 0 && fds[0].revents) {
      // The events only wake us: what changed is read from the files.
      char drain[4096];
      // Events left queued would make the next poll return at once.
      while (::read(inotify_, drain, sizeof drain) > 0) {
      }
    }
    return true;
  }
}

bool TEventWait::Until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    // One last look catches a condition that came true without an event.
    if (!Next(deadline)) return ready();
  }
}

bool WaitForPath(const std::string& path, std::chrono::milliseconds limit) {
  TEventWait wait;
  const size_t slash = path.rfind('/');
  // "a/b" watches "a", "b" watches "." and "/b" watches "/", where substr would give an empty
  // name.
  wait.WatchFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  return wait.Until([&] { return Exists(path); }, limit);
}

}  // namespace qm::test
