// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread/thread.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

// Counts rounds, and says so to whoever waits for a count; sleeps after
// each one until woken.
class CountingThread : public TThread {
 public:
  ~CountingThread() override {
    Terminate();
    WaitFor();
  }
  std::atomic<int> rounds{0};

  void WaitForRounds(int n) {
    for (int seen = rounds.load(); seen < n; seen = rounds.load()) rounds.wait(seen);
  }

 protected:
  void Execute() override {
    while (!Terminated()) {
      rounds++;
      rounds.notify_all();
      Sleep();
    }
  }
};

TEST(Thread, CreatedAsleepAndStartsOnResume) {
  CountingThread t;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(t.Suspended());
  EXPECT_EQ(t.rounds, 0);
  t.Resume();
  t.WaitForRounds(1);
  t.WaitUntilSuspended();
  EXPECT_EQ(t.rounds, 1);
  EXPECT_TRUE(t.Suspended());
}

TEST(Thread, NoWakeUpIsLost) {
  CountingThread t;
  t.Resume();
  // Every Resume must give one more round, however it races with Sleep.
  for (int i = 2; i <= 2000; ++i) {
    t.WaitForRounds(i - 1);
    t.Resume();
    // A lost wake-up leaves this wait hanging: the test's time limit ends it.
    t.WaitForRounds(i);
    ASSERT_GE(t.rounds, i) << "wake-up " << i << " was lost";
  }
}

TEST(Thread, DestructorEndsASleepingOrNeverStartedThread) {
  EXPECT_TRUE(test::EndsWithin(std::chrono::seconds(10), [] { CountingThread never; }))
      << "destroying a thread that never started did not end it";
  CountingThread* t = new CountingThread;
  t->Resume();
  t->WaitForRounds(1);
  t->WaitUntilSuspended();
  EXPECT_TRUE(test::EndsWithin(std::chrono::seconds(10), [t] { delete t; }))
      << "destroying a sleeping thread did not end it";
}

}  // namespace
}  // namespace qm
