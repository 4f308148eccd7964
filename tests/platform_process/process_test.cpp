// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a program without a shell and waiting for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "platform/process/process.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::TempDir;
using test::WriteText;

std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir / name;
  WriteText(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(Process, RunsTheProgramAndReturnsItsExitStatus) {
  TempDir dir;
  std::string p = Script(dir, "p.sh", "printf '%s|' \"$0\" \"$@\" > \"$(dirname \"$0\")/args\"\nexit 3\n");
  TProcess process;
  ASSERT_TRUE(process.Start(p, {"a b", "$HOME"}));
  EXPECT_EQ(process.Wait(), 3);
  EXPECT_EQ(test::ReadText(dir / "args"), p + "|a b|$HOME|");
  EXPECT_EQ(process.Wait(), -1);  // already waited for
}

TEST(Process, ThePathIsUsedWholeWithoutAShell) {
  TempDir dir;
  // With a shell this would run `touch` on a file named "injected".
  std::string p = Script(dir, "run me; touch injected", "exit 0\n");
  TProcess process;
  ASSERT_TRUE(process.Start(p));
  EXPECT_EQ(process.Wait(), 0);
  EXPECT_FALSE(test::Exists(dir / "injected"));
}

TEST(Process, AToolIsFoundInPathAndNeitherReadsNorPrintsToTheCaller) {
  TempDir dir;
  TProcess tool;
  // What it reads is empty, what it prints goes nowhere; a file it writes
  // shows both.
  ASSERT_TRUE(tool.StartTool("sh", {"-c", "cat > \"$0\"; out=$(readlink /proc/$$/fd/1); echo \"$out\" > \"$0.out\"", dir / "in"}));
  EXPECT_EQ(tool.Wait(), 0);
  EXPECT_EQ(test::ReadText(dir / "in"), "");
  EXPECT_EQ(test::ReadText(dir / "in.out"), "/dev/null\n");
  TProcess missing;
  EXPECT_FALSE(missing.StartTool("qm-no-such-tool"));
  EXPECT_EQ(missing.StartError(), ENOENT);
}

TEST(Process, ProgramsThatCannotStartReportFalse) {
  TempDir dir;
  WriteText(dir / "plain.txt", "not a program");
  std::string noExec = dir / "noexec.sh";
  WriteText(noExec, "#!/bin/sh\nexit 0\n");
  for (const std::string& path : {dir / "missing", dir / "plain.txt", noExec, dir.Path(), std::string("sh"),
                                  std::string()}) {
    SCOPED_TRACE(path);
    TProcess process;
    EXPECT_FALSE(process.Start(path));
    EXPECT_FALSE(process.Started());
    EXPECT_NE(process.StartError(), 0);
  }
  // A NUL byte would otherwise start the program named by the part before it.
  TProcess process;
  EXPECT_FALSE(process.Start(Script(dir, "ok.sh", "exit 0\n") + std::string(1, '\0') + "x"));
}

TEST(Process, APendingSignalIsPassedOnAndTheProgramWaitedFor) {
  TempDir dir;
  std::string p = Script(dir, "s.sh", "exec sleep 30\n");
  TProcess process;
  ASSERT_TRUE(process.Start(p));
  int asked = 0;
  // No signal on the first look, SIGTERM from the second on.
  EXPECT_EQ(process.Wait([&asked] { return ++asked > 1 ? SIGTERM : 0; }), 128 + SIGTERM);
  EXPECT_GE(asked, 2);
  EXPECT_FALSE(process.Started());
  // A program that ends by itself is not signalled.
  ASSERT_TRUE(process.Start(Script(dir, "e.sh", "exit 4\n")));
  EXPECT_EQ(process.Wait([] { return 0; }), 4);
}

TEST(Process, ASignalEndingTheProgramIsReported) {
  TempDir dir;
  TProcess process;
  ASSERT_TRUE(process.Start(Script(dir, "k.sh", "kill -9 $$\n")));
  EXPECT_EQ(process.Wait(), 128 + 9);
}

}  // namespace
}  // namespace qm
