// SPDX-License-Identifier: GPL-3.0-or-later
// The built updater, run without a display in a folder holding an update:
// what only the whole program shows (exit statuses, standard error, the
// start delay, signals). The cases of the update itself are driven
// in-process in updater_core_test. Every run waits its five seconds before
// working, so the scenarios run side by side and are checked afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "apps/updater/u_main.h"
#include "tests/support/test_support.h"
#include "tests/updater/update_fixture.h"

namespace qm {
namespace {

using test::Exists;
using test::ReadText;
using test::RunResult;
using test::TempDir;
using test::WriteText;

using test::Entry;
using test::kTwoFiles;
using test::Manifest;

void Script(const TempDir& dir, const std::string& name, const std::string& body) {
  test::Script(dir / name, body);
}

void StandardUpdate(const TempDir& dir) { test::StandardUpdate(dir.Path()); }

// A message box without a display: one line on standard error ending in
// the message's text.
void ExpectMessageLine(const std::string& err, const std::string& text) {
  // The first newline must also be the last character, so the message fills exactly one line. On
  // empty output size() - 1 wraps to npos, which find() also returns, but ends_with() has already
  // failed the check by then.
  EXPECT_TRUE(err.ends_with(text + "\n") && err.find('\n') == err.size() - 1) << err;
}

// One row of the table. setup fills a fresh folder before the updater starts there, args follow
// the program name, and check looks at the same folder once the run has ended. status is the
// expected exit status, with death by a signal written as 128 plus its number, so SIGTERM gives
// 143.
struct Scenario {
  const char* why;
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> args;
  int status;
  std::function<void(const TempDir&, const RunResult&, double seconds)> check;
  // Negative means that no signal is sent. Rows that leave it out run to their own end.
  int signalAfterMs = -1;
};

std::vector<Scenario> Scenarios() {
  return {
      {"an update from update.tmp is applied and cleaned up",
       [=](const TempDir& d) {
         StandardUpdate(d);
         // The manifest lies inside update.tmp here, while the other rows that write one put it in
         // the folder itself.
         WriteText(d / "update.tmp/Update.xml", Manifest(kTwoFiles));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "new a");
         EXPECT_EQ(ReadText(d / "b.txt"), "new b");
         EXPECT_FALSE(Exists(d / "update.tmp"));
         // Each script logs what a.txt held when it ran, so these two lines prove the order: the
         // before program saw the old file, and the after program saw the new one.
         EXPECT_EQ(ReadText(d / "log"), "before old a\nafter new a\n");
         EXPECT_EQ(r.err, "");
       }},
      {"a missing origin is said on standard error, naming the file and why",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(Entry("update.tmp/none.txt", "c.txt")));
       },
       {}, 1,
       [](const TempDir& d, const RunResult& r, double seconds) {
         EXPECT_FALSE(Exists(d / "c.txt"));
         EXPECT_TRUE(Exists(d / "Update.xml"));
         // A missing origin must not fail at the first look: the run has to last the start delay
         // plus three copy pauses. The 0.1 s is slack for timing.
         EXPECT_GE(seconds, kStartDelayMs / 1000.0 + 3 * kCopyPauseMs / 1000.0 - 0.1);
         EXPECT_EQ(r.err, "updater: update.tmp/none.txt: could not be moved to c.txt: No such file or directory\n");
       }},
      {"an Origine that ends in CR LF is said on one line",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml",
                   Manifest("<File><Origine>\r\n update.tmp/a.txt\r\n</Origine><Destination>c\tx</Destination></File>"));
       },
       {}, 1,
       [](const TempDir&, const RunResult& r, double) {
         // The line break and space before the path are dropped, but the CR LF after it stays part
         // of the name. It is printed as visible escapes, like the tab in the destination, which
         // keeps the message on one line.
         EXPECT_EQ(r.err, "updater: update.tmp/a.txt\\r\\n: could not be moved to c\\tx: No such file or directory\n");
       }},
      {"a manifest named that is not there gives way to Update.xml, which is applied",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(kTwoFiles));
       },
       {"nothere.xml"}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "new a");
         EXPECT_FALSE(Exists(d / "Update.xml"));
         EXPECT_EQ(ReadText(d / "log"), "before old a\nafter new a\n");
         EXPECT_EQ(r.err, "");
       }},
      {"a manifest named that is not there, with none at the fixed names: nothing to update, after the wait",
       [](const TempDir&) {}, {"nothere.xml"}, 0,
       [](const TempDir&, const RunResult& r, double seconds) {
         EXPECT_GE(seconds, kStartDelayMs / 1000.0 - 0.1);
         EXPECT_EQ(r.err, "");
       }},
      {"a missing ExecuteBefore is reported and the update goes on",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(kTwoFiles, ""));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         ExpectMessageLine(r.err, kBeforeUpdateError + MissingElement("Application/ExecuteBefore"));
         // The log has no "before" line because no such program was named, yet the after program
         // still found the new a.txt.
         EXPECT_EQ(ReadText(d / "log"), "after new a\n");
       }},
      {"an after program that prints a lot is waited for",
       [=](const TempDir& d) {
         StandardUpdate(d);
         // Three million bytes are far more than a pipe holds. If nobody read the output, the
         // script would block in its first command and never reach the line that logs "done".
         Script(d, "after.sh", "head -c 3000000 /dev/zero | tr '\\0' x\necho done >> log\n");
         // An empty ExecuteBefore element is present, unlike the missing one in the row above. No
         // before program runs, so the log holds only what after.sh writes.
         WriteText(d / "Update.xml", Manifest(kTwoFiles, "<ExecuteBefore/>"));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(r.out.size(), 3000000u);
         EXPECT_EQ(ReadText(d / "log"), "done\n");
       }},
      {"a termination request during the wait ends the program by it, untouched",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(kTwoFiles));
       },
       {}, 128 + SIGTERM,
       [](const TempDir& d, const RunResult&, double seconds) {
         // Ending sooner than the start delay shows that the signal cut the wait short, instead of
         // being noticed only after it.
         EXPECT_LT(seconds, kStartDelayMs / 1000.0);
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
         EXPECT_TRUE(Exists(d / "Update.xml"));
       },
       2000},  // late enough for the program to have started under load
  };
}

TEST(Updater, Scenarios) {
  std::vector<Scenario> scenarios = Scenarios();
  struct Outcome {
    RunResult result;
    double seconds;
  };
  // The folders are declared before the futures and so destroyed after them. A future from
  // std::async waits for its task when destroyed, so no folder vanishes under a running updater,
  // even if the test leaves early.
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::future<Outcome>> runs;
  for (const Scenario& s : scenarios) {
    dirs.push_back(std::make_unique<TempDir>());
    s.setup(*dirs.back());
    test::RunOptions options;
    options.cwd = dirs.back()->Path();
    options.timeoutSeconds = 60;
    if (s.signalAfterMs >= 0) {
      options.signalAfterMs = s.signalAfterMs;
      options.signal = SIGTERM;
    }
    std::vector<std::string> argv{test::BuiltProgram("updater")};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    // argv and options are copied because they die with this loop pass while the task goes on.
    // launch::async forces a thread for each run; a deferred task would start only at get(), and
    // the waits would add up. The clock is read inside the task, so time spent checking other rows
    // is not counted.
    runs.push_back(std::async(std::launch::async, [argv, options] {
      auto start = std::chrono::steady_clock::now();
      RunResult r = test::Run(argv, options);
      return Outcome{r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }));
  }
  for (size_t i = 0; i < scenarios.size(); ++i) {
    SCOPED_TRACE(scenarios[i].why);
    Outcome o = runs[i].get();
    EXPECT_EQ(o.result.status, scenarios[i].status) << o.result.err;
    scenarios[i].check(*dirs[i], o.result, o.seconds);
  }
}

// Help, version and usage errors answer at once, open no window (even with
// a display named) and never apply the update in the folder. A manifest
// named that is not there is no error: see the scenarios.
TEST(Updater, CommandLineAnswersTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outStart;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: updater [MANIFEST]\n", ""},
      {{"-h", "Update.xml"}, 0, "Usage: updater [MANIFEST]\n", ""},
      {{"--version"}, 0, "updater (Quillmoor) ", ""},
      {{"--frobnicate"}, 2, "", "updater: unknown option '--frobnicate'\nTry 'updater --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    for (bool display : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.args) + (display ? " with a display named" : ""));
      TempDir d;
      StandardUpdate(d);
      WriteText(d / "Update.xml", Manifest(kTwoFiles));
      test::RunOptions options;
      options.cwd = d.Path();
      options.timeoutSeconds = 30;
      if (display) options.env["DISPLAY"] = ":55";  // none there: opening it would fail loudly
      std::vector<std::string> argv{test::BuiltProgram("updater")};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      auto start = std::chrono::steady_clock::now();
      RunResult r = test::Run(argv, options);
      // An answer that came only after the start delay would fail here, even with the right text.
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kStartDelayMs / 1000.0);
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
      // Every string starts with an empty one, so the check above proves nothing for such a case,
      // and the output is compared exactly.
      if (c.outStart.empty()) {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(ReadText(d / "a.txt"), "old a");
      EXPECT_TRUE(Exists(d / "Update.xml"));
      EXPECT_TRUE(Exists(d / "update.tmp/a.txt"));
      // Both scripts of the standard update write to log, so its absence shows that neither ran.
      EXPECT_FALSE(Exists(d / "log"));
    }
  }
}

// Help and version that do not reach standard output are a failure.
TEST(Updater, HelpAndVersionThatStandardOutputRefusesGiveStatus1) {
  for (const char* option : {"--help", "--version"}) {
    // Writing to /dev/full fails as if the disk were full, while >&- starts the program with
    // standard output closed.
    for (const char* redirect : {">/dev/full", ">&-"}) {
      SCOPED_TRACE(std::string(option) + " " + redirect);
      // The argument after the command string becomes $0 in bash, so the program's path needs no
      // escaping inside the command.
      auto r = test::Run({"bash", "-c", std::string("\"$0\" ") + option + " " + redirect, test::BuiltProgram("updater")});
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with(std::string("updater: ") + kStandardOutputError)) << r.err;
    }
  }
}

// Both runs below wait the start delay: they run side by side.
TEST(Updater, KilledPartWayThenRunAgainFinishesAndStopsByASignalInTheBeforeProgram) {
  // Killed: the second origin is a FIFO, whose copy blocks in open() until
  // the test kills the updater, after the first entry moved.
  TempDir killed;
  StandardUpdate(killed);
  std::filesystem::remove(killed / "update.tmp/b.txt");
  // mkfifo() fails on a name that exists, hence the removal first.
  ASSERT_EQ(::mkfifo((killed / "update.tmp/b.txt").c_str(), 0644), 0);
  WriteText(killed / "update.tmp/c.txt", "new c");
  // The third entry comes after the blocking one, so only the rerun can move it.
  WriteText(killed / "Update.xml", Manifest(kTwoFiles + Entry("update.tmp/c.txt", "c.txt")));
  test::RunOptions killOptions;
  killOptions.cwd = killed.Path();
  killOptions.timeoutSeconds = 60;
  killOptions.signal = SIGKILL;
  killOptions.signalWhen = [&killed] { return Exists(killed / "a.txt") && ReadText(killed / "a.txt") == "new a"; };
  killOptions.watchFolders = {killed.Path()};

  // Stopped: SIGTERM once the before program runs (it sleeps far longer).
  TempDir stopped;
  StandardUpdate(stopped);
  // exec keeps the shell's process id, so before.pid names the sleep itself, the process that must
  // be gone at the end.
  test::Script(stopped / "before.sh", "echo $$ > before.pid\nexec sleep 60\n");
  WriteText(stopped / "Update.xml", Manifest(kTwoFiles));
  test::RunOptions stopOptions;
  stopOptions.cwd = stopped.Path();
  stopOptions.timeoutSeconds = 60;
  stopOptions.signal = SIGTERM;
  stopOptions.signalWhen = [&stopped] {
    // The redirection creates the file before echo writes to it. The closing newline shows that
    // the whole number is there.
    return Exists(stopped / "before.pid") && ReadText(stopped / "before.pid").ends_with("\n");
  };
  stopOptions.watchFolders = {stopped.Path()};

  const std::string updater = test::BuiltProgram("updater");
  auto stopRun = std::async(std::launch::async, [&] { return test::Run({updater}, stopOptions); });
  RunResult r = test::Run({updater}, killOptions);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_EQ(ReadText(killed / "a.txt"), "new a");
  EXPECT_TRUE(Exists(killed / "Update.xml.journal"));
  // What the interrupted update was waiting for arrives; the rerun finishes.
  std::filesystem::remove(killed / "update.tmp/b.txt");
  // The FIFO had to be removed first: opening it for writing with no reader would block the test.
  WriteText(killed / "update.tmp/b.txt", "new b");
  // a.txt already reads "new a", so the old condition would hold at once and kill the rerun too.
  killOptions.signalWhen = nullptr;
  killOptions.watchFolders.clear();
  r = test::Run({updater}, killOptions);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(killed / "a.txt"), "new a");
  EXPECT_EQ(ReadText(killed / "b.txt"), "new b");
  EXPECT_EQ(ReadText(killed / "c.txt"), "new c");
  // The first line is from the killed run. The rerun starts the before program again, which now
  // finds a.txt already moved, and the after program runs just once, at the end.
  EXPECT_EQ(ReadText(killed / "log"), "before old a\nbefore new a\nafter new a\n");
  for (const char* gone : {"Update.xml", "Update.xml.journal", "update.tmp"}) EXPECT_FALSE(Exists(killed / gone));

  RunResult s = stopRun.get();
  EXPECT_EQ(s.status, 128 + SIGTERM) << s.err;
  pid_t child = std::stoi(ReadText(stopped / "before.pid"));
  // Signal 0 delivers nothing and only asks whether the process exists. An ended child that nobody
  // has waited for still counts as existing, so it must have been reaped as well.
  EXPECT_NE(::kill(child, 0), 0);  // the before program is gone, not orphaned
  EXPECT_EQ(ReadText(stopped / "a.txt"), "old a");
  EXPECT_TRUE(Exists(stopped / "update.tmp/a.txt"));
  EXPECT_TRUE(Exists(stopped / "Update.xml"));
  EXPECT_EQ(s.err, std::string("updater: Update.xml: ") + kStoppedBeforeMoves + "\n");
}

}  // namespace
}  // namespace qm
