// SPDX-License-Identifier: GPL-3.0-or-later
// The application object without a display: message lines, the title shown
// in a window, and termination signals.
#include "platform/ui/application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/ui/controls.h"
#include "tests/support/test_support.h"

namespace qm::ui {
namespace {

using test::CaptureStandardError;

TApplication& App() {
  static int argc = 1;
  static char name[] = "platform_ui_tests";
  static char* argv[] = {name, nullptr};
  static TApplication app(argc, argv);
  return app;
}

std::string Title(const TForm& form) { return form.windowTitle().toStdString(); }

TEST(Application, MessagesWithoutDisplayAreLinesNamingProgramAndSubject) {
  ASSERT_TRUE(App().Headless());
  std::string program = program_invocation_short_name;
  std::string err = CaptureStandardError([] {
    ShowMessage("Erreur : fichier introuvable !?", "missing.wav");
    ShowMessage("ogg.dll library could not be loaded.");
    WriteTerminalLine("song.wav -> song.OGG");
  });
  EXPECT_EQ(err, program + ": missing.wav: Erreur : fichier introuvable !?\n" + program +
                     ": ogg.dll library could not be loaded.\nsong.wav -> song.OGG\n");
}

TEST(Application, WindowTitleFollowsApplicationTitleOnlyWhileShown) {
  TApplication& app = App();
  app.SetTitle("Velmora");
  TForm form(249, 89, "Velmora");
  EXPECT_EQ(Title(form), "Velmora");
  app.SetTitle("3% conversion Velmora");
  EXPECT_EQ(Title(form), "Velmora");  // not shown yet: the caption stays

  app.SetTitleShownInWindow(&form);
  EXPECT_EQ(Title(form), "3% conversion Velmora");
  app.SetTitle("42% conversion Velmora");
  EXPECT_EQ(Title(form), "42% conversion Velmora");
  form.SetCaption("Corvessa");  // remembered, shown once the title is given back
  EXPECT_EQ(Title(form), "42% conversion Velmora");

  app.SetTitleShownInWindow(nullptr);
  EXPECT_EQ(Title(form), "Corvessa");
  EXPECT_EQ(form.Caption(), "Corvessa");
  app.SetTitle("Velmora");
  EXPECT_EQ(Title(form), "Corvessa");
}

TEST(Application, FormDestroyedWhileShowingTitleIsForgotten) {
  TApplication& app = App();
  {
    TForm form(100, 50, "Tarnwell");
    app.SetTitleShownInWindow(&form);
    EXPECT_EQ(app.TitleShownInWindow(), &form);
  }
  EXPECT_EQ(app.TitleShownInWindow(), nullptr);
  app.SetTitle("5% conversion Tarnwell");  // would touch a dead window otherwise
}

// The signal tests end their process, so each runs in a fresh copy of the
// test program.
class TerminationSignal : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Stops as the stop button would, then dies by the same signal.
[[noreturn]] void StopThenExitBySignal(int signal) {
  TApplication& app = App();
  int handled = 0;
  app.OnTerminationSignal([&] { ++handled; });
  app.ExitBySignalIfAny();  // nothing received yet: returns
  ::raise(signal);
  if (TApplication::PendingTerminationSignal() != signal) ::_exit(3);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (handled == 0 && std::chrono::steady_clock::now() < deadline) app.ProcessMessages();
  if (handled != 1) ::_exit(4);
  if (TApplication::PendingTerminationSignal() != 0) ::_exit(5);  // handed over once
  app.ExitBySignalIfAny();
  ::_exit(6);
}

TEST_P(TerminationSignal, ActsAsStopThenEndsTheProgramByIt) {
  int signal = GetParam();
  EXPECT_EXIT(StopThenExitBySignal(signal), ::testing::KilledBySignal(signal), "");
}

INSTANTIATE_TEST_SUITE_P(StopSignals, TerminationSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

[[noreturn]] void SurviveIgnoredHangUp() {
  ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
  TApplication& app = App();
  app.OnTerminationSignal([] { ::_exit(3); });
  ::raise(SIGHUP);
  app.ProcessMessages();
  if (TApplication::PendingTerminationSignal() != 0) ::_exit(4);
  app.ExitBySignalIfAny();
  ::_exit(0);
}

TEST(TerminationSignalIgnored, ASignalIgnoredAtStartStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SurviveIgnoredHangUp(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qm::ui
