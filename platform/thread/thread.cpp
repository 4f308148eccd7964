// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread/thread.h"

namespace qm {

// Starts, parks and joins a worker thread: Resume() and Terminate() set wakePending_ under
// wakeMutex_, and Sleep() consumes it.
TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Resume() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  if (!thread_.joinable()) {
    // After Terminate() a thread that was never started stays that way.
    if (terminated_.load()) return;
    asleep_.store(false, std::memory_order_release);
    thread_ = std::thread([this] { Execute(); });
    return;
  }
  // A flag, not a count: two calls before the next Sleep() give one wake-up.
  wakePending_ = true;
  asleep_.store(false, std::memory_order_release);
  wake_.notify_one();
}

void TThread::Terminate() {
  std::lock_guard<std::mutex> lock(wakeMutex_);
  terminated_.store(true, std::memory_order_release);
  wakePending_ = true;
  wake_.notify_one();
}

void TThread::WaitFor() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    // Taken out under the lock but joined outside it, since the worker needs wakeMutex_ in Sleep()
    // to finish.
    t.swap(thread_);
  }
  // A thread cannot join itself, so a call from the worker detaches instead.
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  else if (t.joinable()) t.detach();
}

void TThread::Sleep() {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  if (!wakePending_) {
    asleep_.store(true, std::memory_order_release);
    asleep_.notify_all();
    // The wait releases wakeMutex_ so wakers can get in; the predicate ignores spurious wake-ups.
    wake_.wait(lock, [this] { return wakePending_; });
  }
  wakePending_ = false;
  asleep_.store(false, std::memory_order_release);
}

}  // namespace qm
