// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>

#include "tests/support/fake_components.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::TCollectingOutput;
using test::TMemoryInput;
using namespace std::chrono_literals;

// Drives a TCollectingOutput fed by a TMemoryInput through runs on its worker thread: progress,
// preconditions, stop, failures, an input swapped mid-run, repeated runs and destruction. A test
// sets the input, attaches Events if it needs the callbacks, then either calls RunToEnd or takes
// RunEndsOf before Run and waits with WaitPast. The collected bytes are compared only once the run
// has ended, since the worker writes them. Ramp supplies rising byte values, so lost or reordered
// data shows up in the comparison.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  // The elements are bytes, so values wrap to 0 after 255; the longest ramp used here is 255 long
  // and never repeats a value.
  std::iota(v.begin(), v.end(), 0);
  return v;
}


// Records every event; the worker calls them.
struct Events {
  // Atomic because the worker increments it without taking the mutex.
  std::atomic<int> done{0};
  std::vector<int32_t> progress;
  std::vector<std::string> errors;
  // Guards progress and errors while the worker appends to them. The tests read progress without
  // it, but only after the run has ended.
  std::mutex mutex;
  size_t ErrorCount() {
    std::lock_guard<std::mutex> l(mutex);
    return errors.size();
  }
  // The handlers hold pointers to this object and to out, so both must exist for as long as events
  // can fire.
  void Attach(TAudioOutput& out) {
    out.OnDone = [this](TComponent*) { done++; };
    out.OnProgress = [this, &out](TComponent*) {
      std::lock_guard<std::mutex> l(mutex);
      progress.push_back(out.Progress());
    };
    out.OnThreadException = [this](TComponent*, const std::exception& e) {
      std::lock_guard<std::mutex> l(mutex);
      errors.push_back(e.what());
    };
  }
};

TEST(AudioOutput, ProgressRoundsHalvesToEven) {
  TComponent owner;
  auto* out = new TCollectingOutput(&owner);
  EXPECT_EQ(out->Progress(), 0) << "no input";
  auto* in = new TMemoryInput(&owner, Ramp(8));
  out->SetInput(in);
  EXPECT_EQ(out->Progress(), 0) << "Size 0 before the first run";
  struct Case { int32_t position, size, expected; };
  // 1/8 is 12.5 and goes down to 12, while 3/8 is 37.5 and goes up to 38: both land on the even
  // neighbour. A Size of -1 gives -1 instead of a percentage.
  const Case cases[] = {{1, 8, 12}, {3, 8, 38}, {4, 8, 50}, {8, 8, 100}, {5, -1, -1}};
  for (const auto& c : cases) {
    in->Position = c.position;
    in->Size = c.size;
    EXPECT_EQ(out->Progress(), c.expected) << c.position << "/" << c.size;
  }
}

TEST(AudioOutput, RunCopiesEverythingReportsProgressAndEndsIdle) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, Ramp(200), 7);
  auto* out = new TCollectingOutput(&owner);
  out->SetInput(in);
  Events ev;
  ev.Attach(*out);
  ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded);
  EXPECT_EQ(out->written, Ramp(200));
  EXPECT_EQ(ev.done, 1);
  EXPECT_EQ(in->starts, 1);
  EXPECT_EQ(in->finishes, 1);
  ASSERT_FALSE(ev.progress.empty());
  EXPECT_NE(ev.progress.front(), 0) << "the first step does not report 0";
  EXPECT_EQ(ev.progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(ev.progress.begin(), ev.progress.end()));
  // adjacent_find returns end when no two neighbours are equal; together with the sort check
  // above, this means the values strictly rise.
  EXPECT_EQ(std::adjacent_find(ev.progress.begin(), ev.progress.end()), ev.progress.end())
      << "a value is reported only when it changes";

  // A second run starts by reporting the drop from 100 to 0.
  ev.progress.clear();
  // The output keeps appending from run to run, so without this the second comparison would see
  // 400 bytes.
  out->written.clear();
  ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded);
  EXPECT_EQ(ev.progress.front(), 0);
  EXPECT_EQ(out->written, Ramp(200));
  EXPECT_EQ(ev.done, 2);
}

TEST(AudioOutput, RunPreconditionsRaiseTheirMessages) {
  TComponent owner;
  auto* out = new TCollectingOutput(&owner);
  try {
    out->Run();
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "Input is not assigned");
  }
  auto* in = new TMemoryInput(&owner, Ramp(255), 1);
  out->SetInput(in);
  // Keeps the first run going long enough for the second Run call to meet a busy component.
  out->chunkDelayMs = 2;
  // Taken before Run, so that even a run that ends quickly cannot slip past the wait below.
  const auto ends = test::RunEndsOf(*out);
  out->Run();
  try {
    out->Run();
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "Component is buisy");
  }
  ASSERT_TRUE(ends->WaitPast(0));
  EXPECT_EQ(out->written, Ramp(255)) << "the running conversion was left untouched";
}

TEST(AudioOutput, StopEndsTheRunThroughFinishAndDone) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, Ramp(250), 1);
  auto* out = new TCollectingOutput(&owner);
  out->SetInput(in);
  // Slows the run so that it is still going when Stop comes after the pause; at full speed all 250
  // bytes could already be written.
  out->chunkDelayMs = 1;
  Events ev;
  ev.Attach(*out);
  const auto ends = test::RunEndsOf(*out);
  out->Run();
  std::this_thread::sleep_for(20ms);  // paces the stop into the run; the end is waited for
  out->Stop();
  ASSERT_TRUE(ends->WaitPast(0));
  EXPECT_LT(out->written.size(), 250u);
  EXPECT_EQ(out->log.back(), "finish");
  // A stopped run still counts as done, unlike a failed one, which leaves done at 0 and raises the
  // exception event instead.
  EXPECT_EQ(ev.done, 1);
  EXPECT_EQ(in->finishes, 1);
}

TEST(AudioOutput, StopOnAnIdleOutputIsClearedByTheNextRun) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, Ramp(100));
  auto* out = new TCollectingOutput(&owner);
  out->SetInput(in);
  // If this request outlived the idle state, the run below would end short of its 100 bytes.
  out->Stop();
  EXPECT_EQ(out->Status(), TOutputStatus::Idle);
  ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded);
  EXPECT_EQ(out->written.size(), 100u);
}

TEST(AudioOutput, FailuresEndTheRunThroughTheExceptionEvent) {
  struct Case {
    const char* why;
    bool failPrepare, failFinish;
    // -1 in the cases whose reads succeed; 32 makes reading fail partway through the 100 bytes,
    // after prepare has succeeded.
    int32_t failAt;
    std::vector<std::string> log;  // calls of the output
  };
  const Case cases[] = {
      {"prepare fails: nothing to finish", true, false, -1, {"prepare"}},
      {"read fails: the destination is still finished", false, false, 32, {"prepare", "finish"}},
      {"finish fails: the failure path tries once more", false, true, -1, {"prepare", "finish", "finish"}},
  };
  for (const auto& c : cases) {
    TComponent owner;
    auto* in = new TMemoryInput(&owner, Ramp(100), 16);
    in->failAt = c.failAt;
    auto* out = new TCollectingOutput(&owner);
    out->SetInput(in);
    out->failPrepare = c.failPrepare;
    out->failFinish = c.failFinish;
    Events ev;
    ev.Attach(*out);
    ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded) << c.why;
    // Exactly one even in the last case, where finish is called twice: the second try must not
    // raise a second event.
    EXPECT_EQ(ev.ErrorCount(), 1u) << c.why;
    EXPECT_EQ(ev.done, 0) << c.why;
    EXPECT_EQ(out->log, c.log) << c.why;
    // The failure path has to give back the input lock and leave the output inactive, just as a
    // normal end does.
    EXPECT_FALSE(out->InputLock().IsSet()) << c.why;
    EXPECT_FALSE(out->Active()) << c.why;
  }
}

TEST(AudioOutput, ReplacingTheInputDuringARunContinuesFromTheNewInput) {
  TComponent owner;
  // The first input holds only 1s and the second only 2s, so each written byte tells which input
  // it came from.
  auto* first = new TMemoryInput(&owner, std::vector<uint8_t>(5000, 1), 1);
  auto* second = new TMemoryInput(&owner, std::vector<uint8_t>(50, 2), 5);
  auto* out = new TCollectingOutput(&owner);
  out->chunkDelayMs = 1;  // the first input lasts seconds, so the swap comes mid-run
  out->SetInput(first);
  const auto ends = test::RunEndsOf(*out);
  out->Run();
  std::this_thread::sleep_for(5ms);  // paces the swap into the run
  out->SetInput(second);
  // Checked as soon as SetInput returns, with the run still going: the swap itself starts the new
  // input and finishes the old one, not the end of the run.
  EXPECT_EQ(second->starts, 1) << "started before the swap";
  EXPECT_EQ(first->finishes, 1) << "finished after the swap";
  ASSERT_TRUE(ends->WaitPast(0));
  ASSERT_GE(out->written.size(), 50u);
  EXPECT_EQ(std::vector<uint8_t>(out->written.end() - 50, out->written.end()), std::vector<uint8_t>(50, 2));
  // Every byte before the last 50 must be a 1, so no data of the second input was mixed in early
  // or written twice.
  EXPECT_EQ(out->written.size() - 50, static_cast<size_t>(std::count(out->written.begin(), out->written.end(), 1)));
  EXPECT_EQ(second->finishes, 1);
}

TEST(AudioOutput, StatusIsSuspendedWhileTheWorkerSleepsInARun) {
  TComponent owner;
  auto* out = new TCollectingOutput(&owner);
  EXPECT_EQ(out->Status(), TOutputStatus::Idle);
  // Sets the busy state without calling Run, so the worker stays asleep and the state between the
  // two can be observed.
  out->SetBusy(true);  // a run whose worker has not been woken yet
  EXPECT_EQ(out->Status(), TOutputStatus::Suspended);
  out->SetBusy(false);
}

TEST(AudioOutput, ManyBackToBackRunsLoseNoWakeUp) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, Ramp(3), 3);
  auto* out = new TCollectingOutput(&owner);
  out->SetInput(in);
  Events ev;
  ev.Attach(*out);
  // Each short run is started right after the previous one ends, when the worker may just be going
  // to sleep; a wake-up lost in that gap would leave the run hanging.
  for (int i = 1; i <= 300; ++i) {
    ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded) << "run " << i << " never ended";
  }
  EXPECT_EQ(ev.done, 300);
}

TEST(AudioOutput, DestroyingAnIdleOutputEndsItsWorker) {
  for (int i = 0; i < 50; ++i) {
    auto owner = std::make_shared<TComponent>();
    auto* in = new TMemoryInput(owner.get(), Ramp(10));
    auto* out = new TCollectingOutput(owner.get());
    out->SetInput(in);
    // Odd rounds destroy an output whose worker has completed a run, even rounds one that was
    // never run, so both idle states are covered.
    if (i % 2) {
      ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded);
    }
    // The owner frees both, and with them the worker.
    ASSERT_TRUE(test::EndsWithin(std::chrono::seconds(10), [owner = std::move(owner)]() mutable { owner.reset(); }))
        << "destroying an idle output did not end its worker (run " << i << ")";
  }
}

TEST(AudioOutput, WithoutSuspendWhenIdleTheWorkerTakesUpTheNextRun) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, Ramp(40));
  auto* out = new TCollectingOutput(&owner);
  out->SetInput(in);
  out->SetSuspendWhenIdle(false);
  ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded);
  ASSERT_NE(test::RunToEnd(*out), test::kRunNeverEnded);
  // Two runs of 40 bytes, since written is not cleared between them.
  EXPECT_EQ(out->written.size(), 80u);
  EXPECT_EQ(out->Status(), TOutputStatus::Idle);
}

}  // namespace
}  // namespace qm
