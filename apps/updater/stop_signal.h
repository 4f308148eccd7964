#pragma once
// Termination signals while the updater works. The update runs inside one
// timer event that blocks the message loop (it waits for the programs it
// starts and for its copies), so a SIGINT, SIGTERM or SIGHUP must be seen
// where the work is, not only by the loop: a latch records it, in front of
// the handler the application object has set (which still runs).

namespace qm::updater {

// Installs the latch; call after the application object set its handlers.
void LatchTerminationSignals();
// The first termination signal received, or 0. Async-signal-safe; any thread.
int PendingTerminationSignal();
// Ends the program by `signal`, its default action restored, so the shell
// sees the signal (status 130 for SIGINT, 143 for SIGTERM).
[[noreturn]] void EndBySignal(int signal);

}  // namespace qm::updater
