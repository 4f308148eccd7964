/*
 * Records the first termination signal in an atomic that ordinary code can poll, then passes the
 * signal on to the handler that was installed before. Once the work has stopped, the program can
 * end itself by that same signal.
 */
#include "apps/updater/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace qm::updater {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the latch is written from a signal handler");
// Runs parallel to kSignals: slot i holds the earlier action of kSignals[i].
struct sigaction g_previous[3];

void Latch(int sig) {
  int none = 0;
  // Stores only over 0, so a SIGTERM that follows a SIGINT leaves SIGINT recorded.
  g_pending.compare_exchange_strong(none, sig);
  for (int i = 0; i < 3; ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& prev = g_previous[i];
    // SIG_DFL and SIG_IGN are markers and not functions, so they must not be called.
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN)
      prev.sa_handler(sig);
  }
}

}  // namespace

void LatchTerminationSignals() {
  struct sigaction sa {};
  sa.sa_handler = Latch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
}

int PendingTerminationSignal() { return g_pending.load(); }

void EndBySignal(int signal) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // A blocked signal would stay pending after raise, and the program would reach _exit instead.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // only if the signal did not end the program
}

}  // namespace qm::updater
