// SPDX-License-Identifier: GPL-3.0-or-later
// The window in-process (offscreen): its controls, the stop button and the
// progress title, around the probe pipeline.
#include "apps/converter/main_form.h"

#include "apps/converter/conversion_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QTimer>
#include <cstdio>

#include "platform/ui/application.h"
#include "tests/converter/probe_pipeline.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::CaptureStandardError;

using namespace form_messages;
using test::Bytes;
using test::TempDir;

ui::TApplication& App() {
  static int argc = 1;
  static char name[] = "converter_tests";
  static char* argv[] = {name, nullptr};
  static ui::TApplication app(argc, argv);
  return app;
}

TEST(ConverterWindow, ShowsTheDescribedControlsAndArmsForAGoodInput) {
  App();
  TempDir dir;
  test::WriteFile(dir / "song.wav", test::MakePcmWav(1, 8000, 16, test::SineS16(1, 8000, 800)));
  const TConverterProgram program = test::ProbeProgram(0);
  TConversionDriver driver(program, {dir / "song.wav"}, 1);
  TForm1 form(program, driver);
  EXPECT_EQ(form.windowTitle().toStdString(), "Probe");
  EXPECT_EQ(form.Label1->text().toStdString(), program.Window.LabelCaption);
  EXPECT_EQ(form.Button1->text().toStdString(), kStopCaption);
  EXPECT_EQ(form.ShadowLabel1->Caption().toStdString(), kShadowCaption);
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_TRUE(form.Armed());
  EXPECT_FALSE(test::Exists(dir / "song.PRB")) << "nothing is written before the timer's tick";
}

TEST(ConverterWindow, ARefusedInputLeavesTheWindowUnarmed) {
  App();
  TempDir dir;
  const TConverterProgram program = test::ProbeProgram(0);
  TConversionDriver driver(program, {dir / "missing.wav"}, 1);
  TForm1 form(program, driver);
  EXPECT_FALSE(form.Armed());
  EXPECT_EQ(driver.ExitStatus(), 1);
}

// A slow conversion: while it runs the window title is the progress title;
// the stop button ends it with a complete, shorter file and status 1, and
// the window gets its caption back.
TEST(ConverterWindow, StopButtonEndsTheRunAndTheTitleFollowsProgress) {
  App();
  TempDir dir;
  const Bytes source = test::SineS16(2, 44100, 44100 * 2);
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, source));
  const TConverterProgram program = test::ProbeProgram(5);
  TConversionDriver driver(program, {dir / "song.wav"}, 1);
  TForm1 form(program, driver);
  ASSERT_TRUE(form.Armed());

  std::string titleSeen, windowTitleSeen;
  int barSeen = -2;
  QTimer::singleShot(300, &form, [&] {
    titleSeen = App().Title();
    windowTitleSeen = form.windowTitle().toStdString();
    barSeen = form.ProgressBar1->value();
    form.Button1->click();
  });
  bool closed = false;
  form.OnClose = [&] { closed = true; };
  form.Timer1->OnTimer();  // the tick: runs the conversion to its end

  EXPECT_TRUE(closed);
  EXPECT_EQ(form.ExitStatus(), 1);
  ASSERT_GT(barSeen, 0);
  EXPECT_LT(barSeen, 100);
  EXPECT_EQ(titleSeen, std::to_string(barSeen) + "% conversion Probe");
  EXPECT_EQ(windowTitleSeen, titleSeen);
  EXPECT_EQ(form.windowTitle().toStdString(), "Probe");
  Bytes out = test::ReadFile(dir / "song.PRB");
  ASSERT_GT(out.size(), 44u);
  EXPECT_LT(out.size(), 44 + source.size());
  EXPECT_EQ(test::Get32(out, 40), out.size() - 44);
}

// A batch never waits on a box: refusals are kept while the good files
// convert, and one box at the end lists each failed file with its text.
TEST(ConverterWindow, ABatchListsItsFailuresInOneBoxAtTheEnd) {
  App();
  TempDir dir;
  const Bytes source = test::SineS16(1, 8000, 800);
  test::WriteText(dir / "bad.wav", "no RIFF here");
  test::WriteFile(dir / "good1.wav", test::MakePcmWav(1, 8000, 16, source));
  test::WriteFile(dir / "good2.wav", test::MakePcmWav(1, 8000, 16, source));
  const TConverterProgram program = test::ProbeProgram(0);
  TConversionDriver driver(program, {dir / "bad.wav", dir / "missing.wav", dir / "good1.wav", dir / "good2.wav"}, 1);
  int status = -1;
  const std::string shown = CaptureStandardError([&] {
    TForm1 form(program, driver);
    ASSERT_TRUE(form.Armed());
    form.Timer1->OnTimer();
    status = form.ExitStatus();
  });
  EXPECT_EQ(status, 1);
  // Without a display a box is one message on standard error.
  EXPECT_EQ(shown, std::string("converter_tests: ") + kBatchFailures + "\n" + dir / "bad.wav" + " : " +
                       kFormatNotRecognised + "\n" + dir / "missing.wav" + " : " + kFileNotFound + "\n");
  for (const char* out : {"good1.PRB", "good2.PRB"}) EXPECT_EQ(test::ReadFile(dir / out).size(), 44 + source.size());
}

}  // namespace
}  // namespace qm
