// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A worker thread that is created asleep.
//
// Lifecycle: construct (nothing runs yet) -> Resume() starts Execute() on a
// new thread, or wakes it when it sleeps in Sleep() -> Execute() calls
// Sleep() to wait for the next Resume() -> Terminate() asks Execute() to end
// and wakes it -> WaitFor() joins. The destructor does Terminate + WaitFor.
//
// A Resume() that arrives while the thread is on its way into Sleep() is
// not lost: it is kept as a pending wake-up and Sleep() returns at once.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qm {

class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Any thread: start the thread, or wake it from Sleep().
  void Resume();
  // Any thread: ask Execute() to end and wake it if it sleeps.
  void Terminate();
  // Owner's thread: wait until Execute() has returned. Call Terminate first.
  void WaitFor();

  // True while the thread has not started or waits in Sleep().
  bool Suspended() const { return asleep_.load(std::memory_order_acquire); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Any thread but the worker: block until the thread waits in Sleep() (or
  // has not started). Never returns if Execute() ends without sleeping.
  void WaitUntilSuspended() const {
    while (!asleep_.load(std::memory_order_acquire)) asleep_.wait(false, std::memory_order_acquire);
  }

 protected:
  virtual void Execute() = 0;
  // Worker thread only: wait until Resume() or Terminate(). Returns at once
  // when a wake-up arrived since the last Sleep().
  void Sleep();

 private:
  std::mutex wakeMutex_;  // guards wakePending_ and the start of thread_
  std::condition_variable wake_;
  bool wakePending_ = false;
  std::atomic<bool> asleep_{true};
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace qm
