// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGINT, SIGTERM and SIGHUP as a stop request: the handler only records
// the signal and writes a byte to a pipe, so a waiting main thread wakes;
// the program stops its work, then main ends by the same signal so a shell
// sees 128 + its number. No window library is needed for this.

namespace qm::ui {

// Catches the three signals from now on. A signal the program was started
// with ignored (nohup, a background job) stays ignored. Repeated calls do
// nothing more.
void CatchStopSignals();
// The read end of the wake-up pipe (non-blocking), -1 before CatchStopSignals.
int StopSignalFd();
// Empties the wake-up pipe.
void DrainStopSignalFd();
// The signal received and not yet taken, or 0; lock-free, any thread.
int PendingStopSignal();
// Takes the pending signal (returns it, or 0).
int TakePendingStopSignal();
// The first signal received during the whole run, or 0: how the program ends.
int ReceivedStopSignal();
// Restores the default action of `signal` and raises it. Returns only when
// that did not end the process.
void RaiseWithDefaultAction(int signal);

}  // namespace qm::ui
