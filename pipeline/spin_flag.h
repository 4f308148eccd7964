// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A spin flag: the lock that guards a consumer's Input reference while it
// reads from it. Taking it waits without sleeping; test and set are one
// atomic exchange. Held only around one ReadData call or one swap.

#include <atomic>

namespace qm {

class TSpinFlag {
 public:
  void Lock() {
    while (flag_.exchange(true, std::memory_order_acquire)) {
      while (flag_.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
    }
  }
  void Unlock() { flag_.store(false, std::memory_order_release); }
  // Forces the flag clear, whoever held it (failure paths only).
  void Clear() { flag_.store(false, std::memory_order_release); }
  bool IsSet() const { return flag_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> flag_{false};
};

// Holds a spin flag for one scope.
class TSpinGuard {
 public:
  explicit TSpinGuard(TSpinFlag& flag) : flag_(flag) { flag_.Lock(); }
  ~TSpinGuard() { flag_.Unlock(); }
  TSpinGuard(const TSpinGuard&) = delete;
  TSpinGuard& operator=(const TSpinGuard&) = delete;

 private:
  TSpinFlag& flag_;
};

}  // namespace qm
