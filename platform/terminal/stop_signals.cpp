// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/terminal/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qm::ui {

namespace {

// Written by the signal handler, so lock-free atomics and a pipe only.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_pending{0};   // received, not yet taken
std::atomic<int> g_received{0};  // the first one received
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  g_received.compare_exchange_strong(none, signal);
  g_pending.store(signal);
  char c = 1;
  [[maybe_unused]] ssize_t r = ::write(g_pipe[1], &c, 1);
  errno = savedErrno;
}

}  // namespace

void CatchStopSignals() {
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    // Whoever started us with the signal ignored asked for the run to survive it.
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &sa, nullptr);
  }
}

int StopSignalFd() { return g_pipe[0]; }

void DrainStopSignalFd() {
  char buf[16];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

int PendingStopSignal() { return g_pending.load(); }

int TakePendingStopSignal() { return g_pending.exchange(0); }

int ReceivedStopSignal() { return g_received.load(); }

void RaiseWithDefaultAction(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

}  // namespace qm::ui
